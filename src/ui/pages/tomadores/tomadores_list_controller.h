#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "ui/components/acompanhamento_empresa_ativa.h"
#include "ui/pages/tomadores/temporizador_debounce.h"
#include "ui/pages/tomadores/tomadores_model.h"

namespace quenora {

class EmpresaRepo;
class NotaRepo;
class TabelasOficiaisService;
class TomadorRepo;

// The customer list: the active company's active customers, or those the search finds (at
// most 20), reloaded whenever the active company changes. Domain calls run off the UI thread;
// failures end in `erro`, never in an exception.
class TomadoresListController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* tomadores READ modelo CONSTANT)
    Q_PROPERTY(int quantidade READ quantidade NOTIFY quantidadeChanged)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(QString filtro READ filtro NOTIFY filtroChanged)

  public:
    static constexpr std::chrono::milliseconds kDebounceBusca{350};

    struct Servicos {
        std::shared_ptr<TomadorRepo> tomadores;
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<NotaRepo> notas;
        // Names the country of a customer abroad without a NIF; without it the code is shown.
        std::shared_ptr<TabelasOficiaisService> tabelas;
    };

    // Without a timer, a QTimer.
    explicit TomadoresListController(Servicos servicos,
                                     std::unique_ptr<TemporizadorDebounce> temporizador = nullptr,
                                     QObject* pai = nullptr);
    ~TomadoresListController() override;

    // Follows the active company: every value delivered (the first at once) reloads.
    void onInit() override;
    void onClose() override;

    Q_INVOKABLE void carregar() { carregar({}); }
    // `aoConcluir` runs once this load ended (applied or overtaken by a newer one).
    void carregar(std::function<void()> aoConcluir);

    // Every change of the search box: 350 ms after the last one, filtro = texto and a reload.
    Q_INVOKABLE void filtrarDinamico(const QString& texto);

    // The count of notes that block the removal, or none once the customer was removed and the
    // list reloaded. A failure sets `erro` and yields none.
    void remover(std::int64_t id, std::function<void(std::optional<std::int64_t>)> aoConcluir);
    // For the removal flow of the page: aoConcluir(count) or aoConcluir(null).
    Q_INVOKABLE void remover(qint64 id, const QJSValue& aoConcluir);

    TomadoresModel* modelo() { return &_modelo; }
    const std::vector<Tomadore>& lista() const { return _modelo.linhas(); }
    int quantidade() const { return _modelo.rowCount(); }
    bool carregando() const { return _carregando; }
    QString erro() const { return QString::fromStdString(_erro); }
    QString filtro() const { return _filtro; }

  signals:
    void quantidadeChanged();
    void carregandoChanged();
    void erroChanged();
    void filtroChanged();

  private:
    void definirCarregando(bool valor);
    void definirErro(std::string valor);
    struct Carga {
        std::vector<Tomadore> tomadores;
        std::map<std::string, std::string> nomesPaises;
    };
    void definirLista(Carga carga);

    Servicos _servicos;
    std::unique_ptr<TemporizadorDebounce> _temporizador;
    TomadoresModel _modelo;
    bool _carregando = false;
    std::string _erro;
    QString _filtro;
    AcompanhamentoEmpresaAtiva _empresaAtiva;
    // Loads answer in any order: only the newest is applied.
    std::uint64_t _geracao = 0;
};

}  // namespace quenora
