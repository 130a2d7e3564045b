#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "app/empresa_ativa_controller.h"
#include "app/plataforma/dialogo_salvar_qml.h"
#include "app/plataforma/plugins_plataforma.h"
#include "app/registro_servicos.h"
#include "app/routes/navegador.h"
#include "app/routes/route_observer.h"

namespace quenora {

// The application shell behind the root view: the service registry with the start-up
// registrations, the navigator and what the shared controls reach (QML singleton "Shell").
class Aplicacao : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titulo READ titulo CONSTANT)
    // File dialogs may be the desktop's own (XDG portal); otherwise the application's.
    Q_PROPERTY(bool dialogoNativo READ dialogoNativo CONSTANT)
    // Where the application's own file dialog starts: the user's home folder.
    Q_PROPERTY(QUrl pastaPessoal READ pastaPessoal CONSTANT)
    Q_PROPERTY(quenora::Navegador* navegador READ navegador CONSTANT)
    Q_PROPERTY(quenora::EmpresaAtivaController* empresaAtiva READ empresaAtiva CONSTANT)
    Q_PROPERTY(quenora::DialogoSalvarQml* dialogoSalvar READ dialogoSalvar CONSTANT)
    // The backups' settings, state and automatic runs (created by iniciar()).
    Q_PROPERTY(QObject* backups READ backups CONSTANT)
    // True from the host's start until the window's first frame: views leave what that frame
    // never shows (the file dialogs) for right after it.
    Q_PROPERTY(bool inicioEmCurso READ inicioEmCurso NOTIFY inicioEmCursoChanged)

  public:
    static inline const QString kTitulo = QStringLiteral("Quenora");

    explicit Aplicacao(PluginsPlataforma plugins, QObject* pai = nullptr);
    ~Aplicacao() override;

    // Registers the route observer and the plug-ins, then runs InitialBinding.
    void iniciar();

    QString titulo() const { return kTitulo; }
    bool dialogoNativo();
    static QUrl pastaPessoal();
    Navegador* navegador() { return &_navegador; }
    // None when it is not registered.
    EmpresaAtivaController* empresaAtiva();
    RegistroServicos& registro() { return _registro; }
    // The save-as dialog the domain asks for (registered as SaveFileDialog).
    DialogoSalvarQml* dialogoSalvar() { return _dialogoSalvar.get(); }
    QObject* backups() const { return _backups.get(); }

    // Called by the root view once its page stack listens: opens "/configuracao" (with the
    // certificate file the application was opened with, if any).
    Q_INVOKABLE void abrirRotaInicial();
    void definirCertificadoAAbrir(const QUrl& arquivo) { _certificadoAAbrir = arquivo; }
    // A new company selector's logic, owned by the QML view that asked for it.
    Q_INVOKABLE QObject* criarSeletor();
    // Asks the selector of the page on top to open its sheet (screenshots).
    Q_INVOKABLE void solicitarSeletor() { emit seletorSolicitado(); }
    // A short message in the floating snackbar of the root view.
    Q_INVOKABLE void mostrarMensagem(const QString& texto) { emit mensagemSolicitada(texto); }

    bool inicioEmCurso() const { return _inicioEmCurso; }
    // The host's start-up: begun before the root view loads, ended by the first frame (or by a
    // view that needs what was left for later before that frame).
    void iniciarAteOPrimeiroQuadro() { definirInicioEmCurso(true); }
    // Once the first frame is up, the drafts whose send the API has not confirmed are settled.
    Q_INVOKABLE void concluirInicio() {
        definirInicioEmCurso(false);
        confirmarEnviosPendentes();
    }

  signals:
    void inicioEmCursoChanged();
    void seletorSolicitado();
    void mensagemSolicitada(const QString& texto);

  private:
    void confirmarEnviosPendentes();
    void definirInicioEmCurso(bool valor) {
        if (valor != _inicioEmCurso) {
            _inicioEmCurso = valor;
            emit inicioEmCursoChanged();
        }
    }

    PluginsPlataforma _plugins;
    std::shared_ptr<DialogoSalvarQml> _dialogoSalvar;
    std::shared_ptr<QObject> _backups;
    RegistroServicos _registro;
    std::shared_ptr<RouteObserver> _routeObserver;
    Navegador _navegador;
    std::optional<bool> _dialogoNativo;
    bool _inicioEmCurso = false;
    bool _pendentesConferidos = false;
    QUrl _certificadoAAbrir;
};

}  // namespace quenora
