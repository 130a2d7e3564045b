#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class QQuickView;

namespace quenora {

class EmissaoController;

class Aplicacao;
class AppDatabase;
class NotaDetalheController;
class TomadorFormController;

// The two check modes of the application:
//  --self-test: opens every route, waits for one frame of each and exits 0, or 1 on any QML
//    warning or error (or a route that did not render in time);
//  --screenshots DIR: renders every top-level route, the company selector's sheet and the
//    configuration, export and issuing pages' states to PNG; against a local sandbox, also a
//    user's main steps with the notes it issued (the README's pictures).
class VerificacaoTelas : public QObject {
    Q_OBJECT

  public:
    enum class Modo { autoTeste, capturas };

    VerificacaoTelas(QQuickView& view, Aplicacao& aplicacao, Modo modo, QString pasta,
                     QObject* pai = nullptr);

    // The mode asked for by the arguments, if any (pasta receives DIR of --screenshots).
    static bool modoPedido(const QStringList& argumentos, Modo& modo, QString& pasta);

    // Starts when the event loop runs; ends the application with the result.
    void agendar();

  private:
    void executar();
    bool aguardarQuadro(int msTimeout);
    void aguardar(int ms);
    bool capturar(const QString& nome);
    // The configuration page: a new company, a company with a valid and one with an expiring
    // certificate (when the database has them) and the XML comparison dialog.
    bool percorrerConfiguracao();
    // The form's refused save, the keyboard focus ring, a dialog at the minimum window size and
    // the application's own file dialog.
    bool percorrerFormularioETeclado();
    // The notes list (filtered, empty) and the detail of a note of each status.
    bool percorrerNotas();
    // The configuration's "E-mail" card and the e-mail card (sends) of the first note's detail.
    bool percorrerEmail();
    // Opens the notes list and searches `texto`: none when the list did not open, else whether
    // the search answered in time.
    std::optional<bool> buscarNaListaDeNotas(const QString& texto);
    // Pushes a note's detail over the current page and waits for it to load: none when the
    // route did not open (the controller itself may be null).
    std::optional<NotaDetalheController*> abrirDetalheDeNota(std::int64_t id);
    // Runs a read of the notes, reporting a failure on stderr.
    bool lerNotas(const std::function<void(AppDatabase&)>& leitura);
    bool abrirConfiguracao(const QVariantMap& argumentos);
    void rolarAte(const QString& objeto, const QString& nomeLista = QStringLiteral("listaConfiguracao"));
    // The customer and service forms: new, editing, validation messages, the CNPJ lookup
    // (running, filled, failed; screenshots only) and the NBS suggestions open.
    bool percorrerCatalogo();
    bool capturarTomadorExterior(TomadorFormController& tomador);
    bool abrirFormulario(const QString& lista, const QString& formulario, const QVariantMap& argumentos);
    void digitar(const QString& objeto, const QString& texto);
    bool concluir(const QString& nome);
    // The export screen: its filters, the date picker and, for screenshots, an export of the
    // active company's notes (its progress, result and history).
    bool percorrerExportacao();
    // The issuing page: the filled form and the ISS withholding block; in the screenshots mode,
    // against a local sandbox only, the loading step, the success view and a rejection.
    bool percorrerEmissao();
    // The issuing form's optional groups, each open and filled, at the narrowest window.
    bool capturarGruposDaEmissao(EmissaoController& controlador);
    bool aguardarAte(const std::function<bool()>& pronto, int msTimeout);
    // Taking screenshots, with the active company in the test environment of a local sandbox
    // (an overridden test-environment address): only then are notes sent.
    bool capturandoContraSandbox();
    // Screenshots of a user's main steps, against a local sandbox only (the README's pictures):
    // the notes list with the notes issued, the newest note's detail and its month exported.
    bool percorrerJornada();

    QQuickView& _view;
    Aplicacao& _aplicacao;
    Modo _modo;
    QString _pasta;
};

}  // namespace quenora
