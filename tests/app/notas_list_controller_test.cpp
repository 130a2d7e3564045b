// NotasListController and its paged model on a real database file: the search box's filters,
// the debounce (injected timer), stale results, reloads on company switch and on return, and
// the model against the whole query over 100,000 notes, and the sync with the national system
// against the sandbox.
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "app/routes/app_routes.h"
#include "app/routes/route_observer.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/paginacao_notas.h"
#include "emissao/cenario_emissao.h"
#include "services/http_client.h"
#include "services/sincronizacao/sincronizacao_service.h"
#include "support/sandbox_fixture.h"
#include "teste_documentos.h"
#include "ui/pages/notas_list/notas_list_controller.h"
#include "ui/pages/notas_list/notas_list_model.h"

using namespace quenora;

namespace {

// Upper bound for each wait, in milliseconds. The waits end as soon as their condition holds, so
// the full ten seconds pass only when something has gone wrong.
constexpr int kEsperaMs = 10000;

// A timer the test fires by hand.
class TemporizadorManual final : public Temporizador {
  public:
    // Keeps a single action: a new call replaces the pending one, as a debounce needs. The delay
    // is only recorded, so no test has to wait for real time to pass.
    void agendar(std::chrono::milliseconds atraso, std::function<void()> acao) override {
        ultimoAtraso = atraso;
        ++agendamentos;
        _acao = std::move(acao);
    }
    // Drops the action but leaves the recorded delay and count alone, so a test can still read
    // them afterwards.
    void cancelar() override { _acao = nullptr; }
    bool pendente() const override { return static_cast<bool>(_acao); }
    void disparar() {
        // The action is taken out before it runs, so an action that schedules again is not wiped
        // by this call. The explicit null is needed because a moved-from std::function has no
        // specified state, and pendente() reads it. With nothing pending the call does nothing.
        auto acao = std::move(_acao);
        _acao = nullptr;
        if (acao) {
            acao();
        }
    }

    std::chrono::milliseconds ultimoAtraso{0};
    int agendamentos = 0;

  private:
    std::function<void()> _acao;
};

// Keeps the order of the rows, so comparing two of these lists checks the sorting as well as which
// notes are present.
std::vector<std::int64_t> idsDe(const std::vector<NotaComTomador>& notas) {
    std::vector<std::int64_t> ids;
    for (const auto& n : notas) {
        ids.push_back(n.nota.id);
    }
    return ids;
}

}  // namespace

// Tests that need a database build an Ambiente or an AmbienteSincronizacao as a local variable and
// open the controller from it afterwards. The controller is therefore released before the
// environment is torn down. Keep that order of declaration in new tests.
class NotasListControllerTest : public QObject {
    Q_OBJECT

    struct Ambiente {
        // Must stay the first member: it is built before the line below asks for the default
        // database file, and it is destroyed after the database and the repositories.
        DocumentosTemporarios documentos;
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
        std::shared_ptr<RouteObserver> observador = std::make_shared<RouteObserver>();
        // Not owned: it points into the controller opened last and is valid only while that
        // controller lives. Null until abrir() runs.
        TemporizadorManual* temporizador = nullptr;
        std::int64_t numero = 0;

        // A destructor's body runs before its members are destroyed, so background work still in
        // progress finishes while the database and the repositories exist.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        // The tests rely on the first company created being the one the list opens with; later
        // ones show up only after definirAtiva().
        Empresa criarEmpresa(const std::string& cnpj, const std::string& razao) {
            return empresas->criar(EmpresasCompanion::insert(cnpj, razao, "3550308", "c@example.com"));
        }
        std::int64_t criarTomador(std::int64_t empresaId, const std::string& documento,
                                  const std::string& nome) {
            return db->insert(db->tomadores(),
                              TomadoresCompanion::insert(empresaId, documento, 2, nome, "Rua A", "1",
                                                         "Centro", "3550308", "01001000", "SP")
                                  .valores());
        }
        // `criadaEm` is in seconds since the Unix epoch and sets the place in the list, newest
        // first. `ambiente` defaults to 2, the one a freshly opened list shows; a note created
        // with 1 stays out until the environment is switched.
        std::int64_t criarNota(std::int64_t empresaId, std::int64_t tomadorId, const std::string& competencia,
                               std::int64_t criadaEm, int ambiente = 2) {
            auto dados = NotasCompanion::insert(empresaId, ambiente, competencia, tomadorId, "Serviço",
                                                "115011000", "010101", 10000);
            // Incremented before use, so the first note gets 1. The counter is shared by the
            // companies of one environment, which keeps the numbers distinct without the tests
            // having to choose them.
            dados.numeroDps = ++numero;
            dados.createdAt = DataHora(std::chrono::seconds(criadaEm));
            return notas->inserir(dados);
        }

        // The load that onInit() starts ends later, through the event loop, so callers must wait,
        // usually with esperarCarga(), before they look at the rows.
        std::shared_ptr<NotasListController> abrir() {
            NotasListController::Servicos servicos;
            servicos.empresas = empresas;
            servicos.notas = notas;
            servicos.observador = observador;
            // The identifier under which the list listens to the observer.
            // returningToTheListReloadsIt notifies 7 for this page and 8 for another one, so the
            // numbers must stay in step.
            servicos.pagina = 7;
            auto manual = std::make_unique<TemporizadorManual>();
            // The raw pointer is taken before the move below, which leaves `manual` null.
            temporizador = manual.get();
            servicos.temporizador = std::move(manual);
            auto controlador = criarQObjectCompartilhado<NotasListController>(std::move(servicos));
            controlador->onInit();
            return controlador;
        }

        // Every row of the list model, fetching pages until the end.
        static std::vector<std::int64_t> todasAsLinhas(NotasListModel& modelo) {
            // Each turn fetches one page. The answer arrives through a callback, so a local event
            // loop runs until it comes.
            while (modelo.canFetchMore({})) {
                QEventLoop laco;
                // Keeps a page that never arrives from blocking the loop forever. The timer is
                // tied to `laco`, so it goes away with it at the end of the turn and a quick page
                // leaves no late quit behind.
                QTimer::singleShot(kEsperaMs, &laco, &QEventLoop::quit);
                modelo.buscarMais([&] { laco.quit(); });
                laco.exec();
            }
            return idsDe(modelo.linhas());
        }
    };

    // The sandbox, the issuing graph with the test PKI's company and certificate, and the
    // list with its sync service.
    struct AmbienteSincronizacao {
        DocumentosTemporarios documentos;
        std::unique_ptr<teste::SandboxSefin> sandbox;
        std::unique_ptr<teste::Cenario> cenario;

        AmbienteSincronizacao() {
            sandbox = std::make_unique<teste::SandboxSefin>();
            // The settings point at the sandbox before the scenario is built, so whatever the
            // scenario sets up already finds the sandbox addresses.
            sandbox->apontarConfiguracoes();
            cenario = std::make_unique<teste::Cenario>(documentos.caminho().toStdString());
            cenario->criarEmpresa();
            cenario->importarCertificado();
        }
        // The order matters: background work ends first, then the scenario with its services goes,
        // and only then the server they talk to. The temporary documents, being the first member,
        // go last.
        ~AmbienteSincronizacao() {
            ExecutorDominio::aguardarOcioso(kEsperaMs);
            cenario.reset();
            sandbox.reset();
        }

        // An NFS-e the company issued on the national web issuer; returns its access key.
        std::string nfseEmitidaFora() {
            // Talks to the sandbox's control port with a plain HTTP client and goes around the
            // application's own issuing code. The note thus exists only on the server, and the
            // local database learns of it through a sync.
            ConfiguracaoHttp configuracao;
            configuracao.urlBase = "http://127.0.0.1:" + std::to_string(sandbox->portaControle());
            configuracao.cabecalhos = {{"Content-Type", "application/json"}};
            HttpClient cliente(std::move(configuracao));
            RequisicaoHttp requisicao;
            requisicao.metodo = "POST";
            requisicao.caminho = "/adn/nfse";
            requisicao.corpo = nlohmann::json{
                {"cnpjPrestador", teste::PkiTeste::cnpj()},
                {"valorCentavos", 45000},
                {"descricao", "Consultoria emitida no portal"},
                {"tomador",
                 {{"documento", "52998224725"},
                  {"nome", "MARIA DO PORTAL"},
                  {"cMun", "4205407"},
                  {"cep", "88010000"},
                  {"logradouro", "RUA FELIPE SCHMIDT"},
                  {"numero", "10"},
                  {"bairro",
                   "CENTRO"}}}}.dump();
            // `at` throws if the answer has no key, so a refused request shows up here and not
            // later as a search for an empty key.
            return nlohmann::json::parse(cliente.enviar(requisicao).corpo)
                .at("chaveAcesso")
                .get<std::string>();
        }

        // Uses the scenario's repositories, so a test can read through `cenario` what the sync
        // wrote. No observer or page is set, and no pointer to the timer is kept: tests on this
        // environment can neither fire a debounced search nor announce a return to the list.
        std::shared_ptr<NotasListController> abrir() {
            auto& c = *cenario;
            SincronizacaoService::Dependencias d;
            d.empresas = c.empresas;
            d.certificados = c.certificados;
            d.notas = c.notas;
            d.tomadores = c.tomadores;
            d.eventos = std::make_shared<NotaEventoRepo>(c.db);
            d.sincronizacao = std::make_shared<SincronizacaoRepo>(c.db);
            d.arquivos = c.arquivos;
            d.log = c.log;
            // The client gets the scenario's test timings in place of its default ones.
            d.client = std::make_shared<AdnClient>(c.logger, teste::Cenario::temposDeTeste());
            d.logger = c.logger;
            NotasListController::Servicos servicos;
            servicos.empresas = c.empresas;
            servicos.notas = c.notas;
            servicos.temporizador = std::make_unique<TemporizadorManual>();
            servicos.sincronizacao = std::make_shared<SincronizacaoService>(std::move(d));
            auto controlador = criarQObjectCompartilhado<NotasListController>(std::move(servicos));
            controlador->onInit();
            return controlador;
        }
    };

    // Runs a sync to its end: the snackbar's text; `progresso` gets every progress text shown.
    static QString sincronizar(NotasListController& c, QStringList& progresso) {
        // The connection is removed at the end because the lambda refers to the caller's
        // `progresso`. One test syncs twice with the same list, and a connection left over from
        // the first run would add each text of the second run twice.
        const auto conexao =
            QObject::connect(&c, &NotasListController::progressoSincronizacaoChanged, &c, [&] {
                // The text is emptied when the sync ends, which also emits the signal; that last
                // change is not progress and is left out.
                if (!c.progressoSincronizacao().isEmpty()) {
                    progresso << c.progressoSincronizacao();
                }
            });
        QSignalSpy concluida(&c, &NotasListController::sincronizacaoConcluida);
        std::optional<QString> mensagem;
        c.sincronizar([&](const QString& m) { mensagem = m; });
        bool segunda = false;
        // QVERIFY and QCOMPARE leave with a plain `return;`, which does not compile in a function
        // that returns QString. This void lambda gives them something to leave, and the disconnect
        // below still runs after a failed check.
        [&] {
            // Checked before the event loop runs again: the state must change within the call
            // itself, otherwise a quick second click would get through.
            QVERIFY(c.sincronizando());
            QVERIFY(!c.podeSincronizar());
            // No second sync at once.
            c.sincronizar([&](const QString&) { segunda = true; });
            QVERIFY(QTest::qWaitFor([&] { return mensagem.has_value(); }, kEsperaMs));
            // Delivers the answers still queued. Without it a second sync that had wrongly started
            // could report after the check of `segunda`.
            QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
            QVERIFY(!segunda);
            QCOMPARE(concluida.count(), 1);
            // The summary goes out twice, by callback and by signal, and both must carry the same
            // text.
            QCOMPARE(concluida.first().first().toString(), *mensagem);
            QVERIFY(!c.sincronizando());
            QVERIFY(c.podeSincronizar());
            QCOMPARE(c.progressoSincronizacao(), QString());
        }();
        QObject::disconnect(conexao);
        // If the sync never reported, this text makes the caller's comparison fail with a readable
        // value.
        return mensagem.value_or(QStringLiteral("<sem fim>"));
    }

    // Waits for the company too, because "not loading" alone does not tell a finished load from
    // one that has no company to load for. Without a company this runs into the timeout. A failed
    // check returns only from this helper: the test is marked as failed, but its next lines still
    // run.
    static void esperarCarga(NotasListController& c) {
        QVERIFY(QTest::qWaitFor([&] { return !c.carregando() && c.empresaId().has_value(); }, kEsperaMs));
    }

  private slots:
    // --- Which filter a search text selects -------------------------------------------------

    void searchTextChoosesTheFilter_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("competencia");  // "-": none
        QTest::addColumn<QString>("tomador");
        QTest::newRow("vazio") << ""
                               << "-"
                               << "-";
        // Blanks at both ends are removed before the choice, so a text of blanks alone sets no
        // filter.
        QTest::newRow("só brancos") << "   "
                                    << "-"
                                    << "-";
        QTest::newRow("ano") << "2025"
                             << "2025"
                             << "-";
        QTest::newRow("ano e hífen") << "2025-"
                                     << "2025-"
                                     << "-";
        // An unfinished month is a prefix: "2025-1" stands for October to December, not for
        // January, which is written "2025-01".
        QTest::newRow("mês parcial") << "2025-1"
                                     << "2025-1"
                                     << "-";
        QTest::newRow("mês") << " 2025-03 "
                             << "2025-03"
                             << "-";
        // A year needs four digits; anything shorter is searched as part of a name.
        QTest::newRow("três dígitos") << "202"
                                      << "-"
                                      << "202";
        // One digit too many for a month, so the whole text falls back to the name filter.
        QTest::newRow("mês com três dígitos") << "2025-031"
                                              << "-"
                                              << "2025-031";
        QTest::newRow("nome") << "Alfa"
                              << "-"
                              << "Alfa";
        // Digits alone do not make a period: fourteen of them match neither a year nor a month.
        QTest::newRow("CNPJ é nome") << "45997418000153"
                                     << "-"
                                     << "45997418000153";
        QTest::newRow("por cento") << "%"
                                   << "-"
                                   << "%";
    }
    void searchTextChoosesTheFilter() {
        QFETCH(QString, texto);
        QFETCH(QString, competencia);
        QFETCH(QString, tomador);
        // Environment and company get different values, 1 and 9, so swapped arguments would show.
        const auto c = NotasListController::consultaPara(1, 9, texto.toStdString());
        QCOMPARE(c.ambiente, 1);
        QCOMPARE(c.empresaId, 9);
        // A missing filter is turned into "-" to match the table. In each row at most one of the
        // two filters is set.
        QCOMPARE(QString::fromStdString(c.competencia.value_or("-")), competencia);
        QCOMPARE(QString::fromStdString(c.tomador.value_or("-")), tomador);
    }

    // The rows the screen shows for a search, against the whole query.
    void searchesListTheRightNotes_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QList<int>>("esperadas");  // indexes of the notes created below
        QTest::newRow("vazio: todas, mais nova primeiro") << "" << QList<int>{5, 4, 3, 2, 1, 0};
        QTest::newRow("ano") << "2025" << QList<int>{5, 4, 3, 2};
        QTest::newRow("ano e hífen") << "2025-" << QList<int>{5, 4, 3, 2};
        QTest::newRow("mês") << "2025-03" << QList<int>{3};
        // Matches notes 4 (2025-10) and 5 (2025-12) but not 3 (2025-03), since the text is
        // compared from the start of the period.
        QTest::newRow("parte do mês") << "2025-1" << QList<int>{5, 4};
        // The customer is stored as "ALFA Consultoria", so notes 4, 2 and 0 are found only if case
        // is ignored.
        QTest::newRow("nome sem caixa") << "alfa" << QList<int>{4, 2, 0};
        QTest::newRow("nome acentuado") << "João" << QList<int>{3, 1};
        // Typed "%" and "_" go into the pattern unchanged and act as wildcards, as in the
        // listing of the repository.
        QTest::newRow("por cento") << "%" << QList<int>{5, 4, 3, 2, 1, 0};
        QTest::newRow("sublinhado") << "_" << QList<int>{5, 4, 3, 2, 1, 0};
        QTest::newRow("por cento no nome") << "100%" << QList<int>{5};
        // The "_" stands for the blank in "Cem 100% Digital", so the text matches although the
        // name has no underscore.
        QTest::newRow("sublinhado no nome") << "Cem_1" << QList<int>{5};
        QTest::newRow("nenhuma") << "Zeta" << QList<int>{};
    }
    void searchesListTheRightNotes() {
        QFETCH(QString, texto);
        QFETCH(QList<int>, esperadas);
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto alfa = a.criarTomador(empresa.id, "45997418000153", "ALFA Consultoria");
        const auto joao = a.criarTomador(empresa.id, "12345678909", "João Serviços");
        const auto cem = a.criarTomador(empresa.id, "98765432100", "Cem 100% Digital");
        // The position in this list is the index used in the `esperadas` column, so inserting or
        // moving an entry means changing the table above.
        const std::vector<std::pair<std::int64_t, std::string>> notas{{alfa, "2024-11"}, {joao, "2024-12"},
                                                                      {alfa, "2025-01"}, {joao, "2025-03"},
                                                                      {alfa, "2025-10"}, {cem, "2025-12"}};
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < notas.size(); ++i) {
            // Creation times are 100 seconds apart, from 1700000000 for note 0 to 1700000500 for
            // note 5, so newest first is descending index. That order does not follow the period
            // as such; the two only happen to grow together here.
            ids.push_back(a.criarNota(empresa.id, notas[i].first, notas[i].second, 1700000000 + 100 * i));
        }
        // Another environment and another company are never listed.
        a.criarNota(empresa.id, alfa, "2025-03", 1800000000, 1);
        const auto outra = a.criarEmpresa("45997418000153", "Outra");
        // The name "Alfa" and the period 2025-03 match several of the searches, and the later
        // creation time would put this note at the top, so a missing company filter is caught at
        // once.
        a.criarNota(outra.id, a.criarTomador(outra.id, "11144477735", "Alfa"), "2025-03", 1800000000);

        auto c = a.abrir();
        esperarCarga(*c);
        bool pronto = false;
        // The callback has to come for the empty text as well, although the list was already
        // loaded without a filter.
        c->buscar(texto, [&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        std::vector<std::int64_t> esperado;
        for (int i : esperadas) {
            esperado.push_back(ids[static_cast<std::size_t>(i)]);
        }
        QCOMPARE(idsDe(c->modelo().linhas()), esperado);
        QCOMPARE(c->filtro(), texto);
        QCOMPARE(c->erro(), QString());
        // Only a search that finds nothing names the text and offers to clear it. An empty list
        // with no search shows other texts, checked in withoutCompanyTheListIsEmpty.
        if (esperado.empty() && !texto.trimmed().isEmpty()) {
            QCOMPARE(c->tituloVazio(), QStringLiteral("Nenhuma nota para \"") + texto.trimmed() + "\"");
            QCOMPARE(c->acaoVazio(), QStringLiteral("Limpar busca"));
        }
    }

    void rowRolesShowTheNoteAsTheListDoes() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto t = a.criarTomador(empresa.id, "11144477735", "Cliente");
        const auto id = a.criarNota(empresa.id, t, "2025-03", 1700000000);
        // The customer row is gone (a file of an older version).
        a.db->execute("PRAGMA foreign_keys = OFF");
        a.db->execute("DELETE FROM tomadores WHERE id = ?", {t});
        // Sets the raw values behind the texts checked below: 123456 centavos become 1.234,56 and
        // status 2 reads "Autorizada". In the key, the digits 0000000000042 after the company's
        // CNPJ give the 42 of the title.
        a.db->execute(
            "UPDATE notas SET status = 2, valor_centavos = 123456, emitida_em = 1741359600, chave_acesso = ? "
            "WHERE id = ?",
            {std::string("42054072211222333000181000000000004226123959059670"), id});
        auto c = a.abrir();
        esperarCarga(*c);
        auto& m = *c->notas();
        // The note must still be listed without its customer; a query that dropped notes with no
        // matching customer would give 0 here.
        QCOMPARE(m.rowCount(), 1);
        const auto i = m.index(0);
        QCOMPARE(m.data(i, NotasListModel::TomadorRole).toString(), QStringLiteral("Tomador: —"));
        QCOMPARE(m.data(i, NotasListModel::CompetenciaRole).toString(),
                 QStringLiteral("Competência: 2025-03"));
        // The blank after "R$" is a no-break space (U+00A0); an ordinary one would make the
        // comparison fail.
        QCOMPARE(m.data(i, NotasListModel::ValorRole).toString(), QStringLiteral("Valor: R$\u00a01.234,56"));
        QCOMPARE(m.data(i, NotasListModel::StatusLabelRole).toString(), QStringLiteral("Autorizada"));
        QCOMPARE(m.data(i, NotasListModel::StatusCorRole).toString(), QStringLiteral("#1B5E3A"));
        QVERIFY(
            m.data(i, NotasListModel::EmitidaEmRole).toString().startsWith(QStringLiteral("Emitida em: ")));
        // The NFS-e number of the key, not the row id.
        QCOMPARE(m.data(i, NotasListModel::TituloRole).toString(), QStringLiteral("NFS-e nº 42"));
        // The spoken text replaces the dash of the visible row with "não informado" and says
        // "número" in place of "nº".
        QVERIFY(
            m.data(i, NotasListModel::AcessibilidadeRole)
                .toString()
                .startsWith(QStringLiteral("NFS-e número 42. Tomador: não informado. Competência: 2025-03. "
                                           "Valor: ")));
    }

    // --- Debounce, Enter, clearing ----------------------------------------------------------

    void aBurstOfKeystrokesLoadsOnceAfterThePause() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto alfa = a.criarTomador(empresa.id, "45997418000153", "Alfa");
        a.criarNota(empresa.id, alfa, "2025-03", 1700000000);
        auto c = a.abrir();
        esperarCarga(*c);
        // Attached after the first load has ended, so it counts only what the keystrokes cause.
        QSignalSpy cargas(c.get(), &NotasListController::carregandoChanged);
        for (const char* texto : {"2", "20", "202", "2025"}) {
            c->buscarDinamico(QString::fromLatin1(texto));
        }
        // Each keystroke schedules again and replaces the one before, so four calls leave a single
        // pending action, the one for "2025".
        QCOMPARE(a.temporizador->agendamentos, 4);
        QCOMPARE(a.temporizador->ultimoAtraso, std::chrono::milliseconds(350));
        QCOMPARE(c->filtro(), QString());  // nothing searched before the pause
        QCOMPARE(cargas.count(), 0);
        a.temporizador->disparar();
        // Firing the timer applies the text at once; only the rows arrive later, hence the wait
        // below.
        QCOMPARE(c->filtro(), QStringLiteral("2025"));
        esperarCarga(*c);
        QCOMPARE(cargas.count(), 2);  // one load: on, then off
        QCOMPARE(c->modelo().quantidade(), 1);

        // Enter and clearing cancel the pending search.
        c->buscarDinamico(QStringLiteral("Zeta"));
        // A search run with Enter must drop the pending one, otherwise "Zeta" would replace "Alfa"
        // when the pause ended.
        c->buscar(QStringLiteral("Alfa"));
        QVERIFY(!a.temporizador->pendente());
        c->buscarDinamico(QStringLiteral("Zeta"));
        c->limparFiltro();
        QVERIFY(!a.temporizador->pendente());
        QCOMPARE(c->filtro(), QString());
        c->buscarDinamico(QStringLiteral("Zeta"));
        // Closing cancels too, so no search starts on a controller that has already been closed.
        c->onClose();
        QVERIFY(!a.temporizador->pendente());
    }

    // A slow search answered after a newer one never replaces the newer result.
    void aSupersededSearchNeverOverwritesTheNewerResult() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto alfa = a.criarTomador(empresa.id, "45997418000153", "Alfa");
        const auto beta = a.criarTomador(empresa.id, "11144477735", "Beta");
        // Gives the older search a row of its own: if its answer won, this note would appear in
        // place of `notaBeta`.
        const auto notaAlfa = a.criarNota(empresa.id, alfa, "2025-03", 1700000000);
        const auto notaBeta = a.criarNota(empresa.id, beta, "2025-04", 1700000100);
        auto c = a.abrir();
        esperarCarga(*c);

        // The database is held by a transaction, so both searches wait on it; they then run in
        // either order.
        std::promise<void> liberar;
        // `segurando` tells the test that the transaction is open, and `liberar` tells the
        // transaction to end.
        std::promise<void> segurando;
        std::thread transacao([&] {
            a.db->transaction([&] {
                segurando.set_value();
                liberar.get_future().wait();
            });
        });
        // Without this wait the searches could reach the database before the transaction does, and
        // the test would no longer hold them both back.
        segurando.get_future().wait();
        c->buscar(QStringLiteral("Alfa"));
        bool segunda = false;
        c->buscar(QStringLiteral("Beta"), [&] { segunda = true; });
        liberar.set_value();
        // Joined before the first check: a failing QVERIFY returns from the test, and destroying a
        // thread that is still joinable ends the whole program.
        transacao.join();
        QVERIFY(QTest::qWaitFor([&] { return segunda; }, kEsperaMs));
        // The wait above covers only the second search. This one lets the answer of the first
        // arrive as well, which is the case under test.
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        QCOMPARE(idsDe(c->modelo().linhas()), std::vector<std::int64_t>{notaBeta});
        QVERIFY(!c->carregando());
        Q_UNUSED(notaAlfa);
    }

    // --- Reloads ----------------------------------------------------------------------------

    void switchingCompanyOrEnvironmentReloadsAtOnce() {
        Ambiente a;
        const auto primeira = a.criarEmpresa("11222333000181", "Oficina");
        const auto segunda = a.criarEmpresa("45997418000153", "Alfa");
        const auto t1 = a.criarTomador(primeira.id, "11144477735", "Cliente 1");
        const auto t2 = a.criarTomador(segunda.id, "11144477735", "Cliente 2");
        const auto n1 = a.criarNota(primeira.id, t1, "2025-03", 1700000000);
        const auto n2 = a.criarNota(segunda.id, t2, "2025-03", 1700000000);
        // Same company, customer, period and time as `n2`; only the environment differs, so
        // nothing but that filter can tell them apart.
        const auto n2p = a.criarNota(segunda.id, t2, "2025-03", 1700000000, 1);
        auto c = a.abrir();
        esperarCarga(*c);
        QCOMPARE(idsDe(c->modelo().linhas()), std::vector<std::int64_t>{n1});

        // The change goes through the repository and not through the controller, which has to
        // notice it by itself.
        a.empresas->definirAtiva(segunda.id);
        QVERIFY(QTest::qWaitFor([&] { return c->empresaId() == segunda.id && !c->carregando(); }, kEsperaMs));
        // Waited for separately, because the new company can be visible in the controller before
        // its rows are in the model.
        QVERIFY(QTest::qWaitFor([&] { return idsDe(c->modelo().linhas()) == std::vector<std::int64_t>{n2}; },
                                kEsperaMs));

        a.empresas->atualizarAmbiente(1);
        QVERIFY(QTest::qWaitFor([&] { return c->ambiente() == 1 && !c->carregando(); }, kEsperaMs));
        QVERIFY(QTest::qWaitFor([&] { return idsDe(c->modelo().linhas()) == std::vector<std::int64_t>{n2p}; },
                                kEsperaMs));
    }

    void returningToTheListReloadsIt() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto t = a.criarTomador(empresa.id, "11144477735", "Cliente");
        const auto primeira = a.criarNota(empresa.id, t, "2025-03", 1700000000);
        auto c = a.abrir();
        esperarCarga(*c);
        // The note was deleted on the detail page above the list.
        a.notas->excluir(primeira);
        const auto nova = a.criarNota(empresa.id, t, "2025-04", 1700000100);
        // Deleting and creating notes does not refresh the list by itself: the old row stays until
        // the page is visible again.
        QCOMPARE(idsDe(c->modelo().linhas()), std::vector<std::int64_t>{primeira});
        a.observador->notificarVisivelNovamente(7);
        QVERIFY(QTest::qWaitFor(
            [&] { return idsDe(c->modelo().linhas()) == std::vector<std::int64_t>{nova}; }, kEsperaMs));
        // Another page's return does not concern the list.
        QSignalSpy cargas(c.get(), &NotasListController::carregandoChanged);
        a.observador->notificarVisivelNovamente(8);
        QCOMPARE(cargas.count(), 0);
    }

    void withoutCompanyTheListIsEmpty() {
        Ambiente a;
        auto c = a.abrir();
        // esperarCarga() cannot be used here, since it also waits for a company and there is none.
        QVERIFY(QTest::qWaitFor([&] { return !c->carregando(); }, kEsperaMs));
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        QCOMPARE(c->modelo().quantidade(), 0);
        QCOMPARE(c->tituloVazio(), QStringLiteral("Nenhuma nota encontrada"));
        QCOMPARE(c->mensagemVazio(), QStringLiteral("Emita sua primeira NFS-e para começar."));
        QCOMPARE(c->acaoVazio(), QStringLiteral("Emitir primeira nota"));
    }

    void aFailedLoadKeepsTheRowsAndShowsTheError() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        const auto t = a.criarTomador(empresa.id, "11144477735", "Cliente");
        const auto id = a.criarNota(empresa.id, t, "2025-03", 1700000000);
        auto c = a.abrir();
        esperarCarga(*c);
        // The list query depends on this index by name, so dropping it makes the next load fail
        // while the table and its rows stay intact. The index name in the error shows that this is
        // the failure seen.
        a.db->execute("DROP INDEX idx_notas_empresa_ambiente_criacao");
        bool pronto = false;
        // The callback also runs when the load fails, so a caller waiting for it is not left
        // hanging.
        c->carregar([&] { pronto = true; });
        QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
        QVERIFY2(c->erro().contains(QStringLiteral("idx_notas_empresa_ambiente_criacao")),
                 qPrintable(c->erro()));
        QCOMPARE(idsDe(c->modelo().linhas()), std::vector<std::int64_t>{id});
    }

    void navigationRequests() {
        Ambiente a;
        auto c = a.abrir();
        // The signal carries the route and a map of arguments; the map is empty for a new note.
        QSignalSpy rotas(c.get(), &NotasListController::rotaSolicitada);
        c->abrirNota(42);
        c->emitirNova();
        c->exportar();
        c->acaoDoVazio();  // no search: issue the first note
        QCOMPARE(rotas.count(), 4);
        QCOMPARE(rotas.at(0).at(0).toString(), QStringLiteral("/notas/42"));
        QCOMPARE(rotas.at(1).at(0).toString(), QStringLiteral("/emissao"));
        QCOMPARE(rotas.at(1).at(1).toMap(), QVariantMap());
        QCOMPARE(rotas.at(2).at(0).toString(), QStringLiteral("/exportacao"));
        QCOMPARE(rotas.at(3).at(0).toString(), QStringLiteral("/emissao"));
    }

    // --- Sync with the national system --------------------------------------------------------

    void syncImportsANoteIssuedElsewhereAndReportsProgressAndSummary() {
        AmbienteSincronizacao a;
        const auto chave = a.nfseEmitidaFora();
        auto c = a.abrir();
        esperarCarga(*c);
        // Opening the list does not sync: the note waiting on the server is not there yet.
        QCOMPARE(c->modelo().quantidade(), 0);

        QStringList progresso;
        QCOMPARE(sincronizar(*c, progresso), QStringLiteral("1 nota importada, 0 cancelamentos atualizados"));
        // One general text before the first batch, then one per batch with its number and its
        // count of documents.
        QCOMPARE(progresso, (QStringList{QStringLiteral("Sincronizando com o Sistema Nacional..."),
                                         QStringLiteral("Lote 1 — 1 documento")}));
        const auto nota = a.cenario->notas->obterPorChaveAcesso(chave);
        QVERIFY(nota.has_value());
        QVERIFY(nota->emitidaFora);
        // The reload comes after the summary has been reported, so the new row has to be waited
        // for.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !c->carregando() && idsDe(c->modelo().linhas()) == std::vector<std::int64_t>{nota->id};
            },
            kEsperaMs));

        // Nothing new: the summary says so and the list is not reloaded.
        QSignalSpy cargas(c.get(), &NotasListController::carregandoChanged);
        progresso.clear();
        // Zero takes the plural, "0 notas", whereas a single note above reads "1 nota importada".
        QCOMPARE(sincronizar(*c, progresso),
                 QStringLiteral("0 notas importadas, 0 cancelamentos atualizados"));
        QCOMPARE(cargas.count(), 0);
    }

    void aFailedSyncShowsTheErrorAndLeavesTheList() {
        AmbienteSincronizacao a;
        // Leaves a note waiting on the server, so the empty list at the end shows that the failed
        // sync imported nothing. The key is not needed.
        a.nfseEmitidaFora();
        auto c = a.abrir();
        esperarCarga(*c);
        a.sandbox->programarFalha({.rota = "adnDfe", .tipo = "vazio500"});
        QSignalSpy cargas(c.get(), &NotasListController::carregandoChanged);
        QStringList progresso;
        QCOMPARE(sincronizar(*c, progresso),
                 QStringLiteral("O Sistema Nacional NFS-e está indisponível no momento (HTTP 500). Tente "
                                "novamente mais tarde."));
        // Only the opening text: the failure comes before any batch is counted.
        QCOMPARE(progresso, QStringList{QStringLiteral("Sincronizando com o Sistema Nacional...")});
        QCOMPARE(cargas.count(), 0);
        QCOMPARE(c->modelo().quantidade(), 0);
        // A failed sync is reported through its message alone; `erro` belongs to loading the list,
        // which did not fail.
        QCOMPARE(c->erro(), QString());
    }

    // --- The model over 100,000 notes ------------------------------------------------------

    void pagedModelEqualsTheWholeQueryAtOneHundredThousandNotes() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina");
        std::vector<std::int64_t> tomadores;
        const char* sobrenomes[] = {"Silva",   "Souza", "Oliveira", "Santos",
                                    "Pereira", "Lima",  "Costa",    "Almeida"};
        // One transaction around the 2,000 inserts avoids a separate commit for each customer.
        a.db->transaction([&] {
            for (int i = 1; i <= 2000; ++i) {
                char documento[16];
                // Eleven digits with leading zeros, so customer 1 gets 00010000001. With the
                // closing zero byte that takes 12 of the 16 bytes.
                std::snprintf(documento, sizeof documento, "%011d", 10000000 + i);
                // The surname follows i % 8, so "Silva" falls to customers 8, 16, 24 and so on,
                // 250 in all.
                tomadores.push_back(a.criarTomador(empresa.id, documento,
                                                   "Cliente " + std::to_string(i) + " " + sobrenomes[i % 8]));
            }
        });
        // Written in one statement: 36 competências, customers spread by a fixed hash, and three
        // notes per creation time, so the id decides their order.
        a.db->execute(
            "WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 99999) "
            "INSERT INTO notas (empresa_id, ambiente, numero_dps, competencia, tomador_id, "
            "descricao_servico, "
            "codigo_nbs, codigo_trib_iss, valor_centavos, created_at, updated_at) "
            "SELECT ?, 2, i + 1, printf('%04d-%02d', 2023 + (i * 36 / 100000) / 12, (i * 36 / 100000) % 12 + "
            "1), "
            "? + (i * 7919) % 2000, 'Serviço', '115011000', '010101', 10000, 1672531200 + (i / 3) * 60, "
            "1672531200 FROM seq",
            {empresa.id, tomadores.front()});
        // One model serves all the searches, so each restart must also clear the rows and the
        // position left by the one before.
        NotasListModel modelo(a.notas);
        // Covers results of very different sizes: "1999" and "Nenhum" find nothing, "cliente 7"
        // finds customers 7, 70 to 79 and 700 to 799, which makes 5,550 notes, and "%" finds all
        // 100,000.
        for (const char* texto : {"", "2025", "2024-0", "2025-03", "1999", "Silva", "Cliente 1234 ",
                                  "cliente 7", "Nenhum", "%", "_"}) {
            const auto consulta = NotasListController::consultaPara(2, empresa.id, texto);
            bool pronto = false;
            modelo.reiniciar(consulta, [&](std::exception_ptr falha) {
                // Leaves only this callback when it fails. `pronto` then stays false, so the wait
                // below fails too and ends the test.
                QVERIFY(!falha);
                pronto = true;
            });
            QVERIFY(QTest::qWaitFor([&] { return pronto; }, kEsperaMs));
            // A restart loads the first page at most; the rest comes only when asked for.
            QVERIFY(modelo.quantidade() <= static_cast<int>(NotasListModel::kTamanhoPagina));
            // The same filters without paging serve as the reference. Comparing the whole lists
            // catches a note skipped or repeated at the border between two pages, also where the
            // border falls among notes with the same creation time.
            const auto esperado = idsDe(
                a.notas->listarPorAmbienteComTomador(2, empresa.id, consulta.competencia, consulta.tomador));
            QCOMPARE(Ambiente::todasAsLinhas(modelo), esperado);
        }
    }
};

// Runs on QCoreApplication, which is enough for the event loop and the signals, so the tests need
// no display.
QTEST_GUILESS_MAIN(NotasListControllerTest)

#include "notas_list_controller_test.moc"
