#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/controlador.h"
#include "app/registro_servicos.h"
#include "app/routes/route_observer.h"
#include "data/db/database.h"
#include "data/repositories/nota_repo.h"
#include "ui/pages/notas_list/notas_list_model.h"
#include "ui/pages/notas_list/temporizador.h"

namespace quenora {

class EmpresaRepo;
class SincronizacaoService;

// The notes list: the active company's notes in its active environment, newest first, with
// one search box (competência or customer name). Reloads when the active company or its
// environment changes and when the user comes back from a page opened above the list. The
// rows are a model that fetches pages as the view scrolls; only the newest search is shown.
class NotasListController : public QObject, public Controlador {
    Q_OBJECT
    Q_PROPERTY(int ambiente READ ambiente NOTIFY ambienteChanged)
    Q_PROPERTY(quenora::NotasListModel* notas READ notas CONSTANT)
    Q_PROPERTY(bool carregando READ carregando NOTIFY carregandoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY erroChanged)
    Q_PROPERTY(QString filtro READ filtro NOTIFY filtroChanged)
    // The empty state, by whether a search is in force.
    Q_PROPERTY(bool buscaAtiva READ buscaAtiva NOTIFY filtroChanged)
    Q_PROPERTY(QString tituloVazio READ tituloVazio NOTIFY filtroChanged)
    Q_PROPERTY(QString mensagemVazio READ mensagemVazio NOTIFY filtroChanged)
    Q_PROPERTY(QString acaoVazio READ acaoVazio NOTIFY filtroChanged)
    // The sync with the national system: the action is off while one runs or when the page has
    // no sync service; the text is the last batch's ("Lote 3 — 150 documentos").
    Q_PROPERTY(bool podeSincronizar READ podeSincronizar NOTIFY sincronizandoChanged)
    Q_PROPERTY(bool sincronizando READ sincronizando NOTIFY sincronizandoChanged)
    Q_PROPERTY(
        QString progressoSincronizacao READ progressoSincronizacao NOTIFY progressoSincronizacaoChanged)

  public:
    static constexpr std::chrono::milliseconds kDebounce{350};

    struct Servicos {
        std::shared_ptr<EmpresaRepo> empresas;
        std::shared_ptr<NotaRepo> notas;
        // Tells the list it is on top again; none: no reload on return.
        std::shared_ptr<RouteObserver> observador;
        RegistroServicos::PaginaId pagina = 0;
        // The search box's debounce; a Qt timer when none.
        std::unique_ptr<Temporizador> temporizador;
        // none: the sync action is unavailable.
        std::shared_ptr<SincronizacaoService> sincronizacao;
        // The search the list opens with (another screen asking for one competência's notes).
        std::string filtroInicial;
    };

    explicit NotasListController(Servicos servicos, QObject* pai = nullptr);
    ~NotasListController() override;

    // The query a search text selects: empty → all; "2025", "2025-", "2025-0", "2025-03" → the
    // competência contains it; anything else → the customer's name contains it.
    static ConsultaNotas consultaPara(int ambiente, std::int64_t empresaId, const std::string& filtro);

    void onInit() override;
    void onClose() override;

    // Loads the first page of the current search; `aoConcluir` once this load ended, unless a
    // newer load superseded it.
    void carregar(std::function<void()> aoConcluir);
    Q_INVOKABLE void carregar() { carregar({}); }
    // Enter in the search box.
    void buscar(const QString& texto, std::function<void()> aoConcluir);
    Q_INVOKABLE void buscar(const QString& texto) { buscar(texto, {}); }
    // Every change of the search box: one load 350 ms after the last change.
    Q_INVOKABLE void buscarDinamico(const QString& texto);
    Q_INVOKABLE void limparFiltro();
    Q_INVOKABLE QString statusLabel(int status) const;

    // Navigation: the page pushes what these ask for.
    Q_INVOKABLE void abrirNota(qint64 id);
    Q_INVOKABLE void emitirNova();
    Q_INVOKABLE void exportar();
    // The empty state's button: clears the search, or issues the first note.
    Q_INVOKABLE void acaoDoVazio();

    // Runs the sync off the UI thread; its summary or error comes in sincronizacaoConcluida
    // (and `aoConcluir`), and the list reloads when a note was imported or changed. Ignored
    // while a sync runs.
    void sincronizar(std::function<void(const QString&)> aoConcluir);
    Q_INVOKABLE void sincronizar() { sincronizar({}); }

    int ambiente() const { return _ambiente; }
    NotasListModel* notas() { return &_modelo; }
    const NotasListModel& modelo() const { return _modelo; }
    bool carregando() const { return _carregando; }
    QString erro() const { return QString::fromStdString(_erro); }
    QString filtro() const { return QString::fromStdString(_filtro); }
    std::optional<std::int64_t> empresaId() const { return _empresaId; }
    bool buscaAtiva() const;
    QString tituloVazio() const;
    QString mensagemVazio() const;
    QString acaoVazio() const;
    bool podeSincronizar() const { return _servicos.sincronizacao && !_sincronizando; }
    bool sincronizando() const { return _sincronizando; }
    QString progressoSincronizacao() const { return QString::fromStdString(_progressoSincronizacao); }

  signals:
    void ambienteChanged();
    void carregandoChanged();
    void erroChanged();
    void filtroChanged();
    void rotaSolicitada(const QString& caminho, const QVariantMap& argumentos);
    void sincronizandoChanged();
    void progressoSincronizacaoChanged();
    // The summary ("2 notas importadas, 1 cancelamento atualizado") or why the sync stopped.
    void sincronizacaoConcluida(const QString& mensagem);

  private:
    void aplicarEmpresa(const std::optional<Empresa>& empresa);
    void definirCarregando(bool valor);
    void definirErro(std::string texto);
    void definirFiltro(std::string texto);
    void definirAmbiente(int valor);
    void definirSincronizando(bool valor);
    void definirProgressoSincronizacao(std::string texto);
    std::string filtroAparado() const;

    Servicos _servicos;
    NotasListModel _modelo;
    int _ambiente = 2;
    bool _carregando = false;
    std::string _erro;
    std::string _filtro;
    std::optional<std::int64_t> _empresaId;
    bool _sincronizando = false;
    std::string _progressoSincronizacao;
    std::uint64_t _geracao = 0;
    bool _fechado = false;
    std::shared_ptr<Observacao> _observacaoEmpresa;
    RouteObserver::Inscricao _inscricaoRota;
};

}  // namespace quenora
