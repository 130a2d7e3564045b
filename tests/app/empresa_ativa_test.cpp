/*
 * Runs the active-company controller and the company selector against a real database in a
 * temporary folder, with a test form and an in-memory secret store standing in where a case needs
 * them. Writes go through the repository or a controller, and the active company and the list
 * catch up later through the watches, so the cases poll those values instead of reading them once.
 * Cases that need the database build their own Inicio, so no company carries over from one case to
 * the next. Selector cases add a second stage: a request may first emit a question, and nothing
 * changes until responderConfirmacao answers it.
 */
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

#include "app/empresa_ativa_controller.h"
#include "app/executor_dominio.h"
#include "app/formulario_empresa.h"
#include "app/qobject_compartilhado.h"
#include "app/registro_servicos.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"
#include "app/routes/route_observer.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/memory_secret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/secure_storage_service.h"
#include "teste_documentos.h"
#include "ui/components/seletor_empresa_controller.h"
#include "ui/components/seletor_empresa_textos.h"

using namespace quenora;

namespace {

// Upper limit for each wait, not a fixed delay: the QTRY macros return as soon as their condition
// holds, so only a failing case takes this long.
constexpr int kEsperaMs = 5000;

// The configuration form as the selector sees it, with unsaved changes on demand.
class FormularioComAlteracoes : public FormularioEmpresa {
  public:
    // Set by a test to make the form report unsaved edits, which is what leads the selector to ask
    // before switching.
    bool alterado = false;
    std::optional<std::int64_t> carregada;
    // Counts calls to carregar, so a test can tell a reload from a form that already held the
    // right id.
    int carregamentos = 0;
    int novas = 0;

    bool temAlteracoesNaoSalvas() const override { return alterado; }
    std::optional<std::int64_t> empresaCarregadaId() const override { return carregada; }
    void carregar(std::optional<std::int64_t> empresaId) override {
        ++carregamentos;
        carregada = empresaId;
    }
    void iniciarNova() override {
        ++novas;
        carregada.reset();
    }
};

// Builds a company in memory for the text tests, which need no database; fields not listed here
// keep their defaults.
Empresa empresa(std::int64_t id, std::string razao, std::string cnpj, int ambiente) {
    Empresa e;
    e.id = id;
    e.razaoSocial = std::move(razao);
    e.cnpj = std::move(cnpj);
    e.ambienteAtivo = ambiente;
    return e;
}

}  // namespace

class EmpresaAtivaTest : public QObject {
    Q_OBJECT

    // Start-up as the application does it: a real database file, the repository and the
    // controller registered eagerly (onInit subscribes to both watches).
    struct Inicio {
        // Member order matters. The temporary folder exists before the constructor body opens the
        // database and is destroyed after everything below it, and navegador keeps its place after
        // the registro and observador it is built from.
        DocumentosTemporarios documentos;
        RegistroServicos registro;
        RouteObserver observador;
        Navegador navegador{registro, observador};
        std::shared_ptr<EmpresaRepo> repo;
        std::shared_ptr<EmpresaAtivaController> controlador;

        // Registers from the bottom up: the database, the repository built on it, then the
        // controller, which receives both the repository and the registry. The handle kept in
        // controlador is the registered instance, so tests and selector observe the same object.
        Inicio() {
            auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
            registro.put(db);
            repo = std::make_shared<EmpresaRepo>(db);
            registro.put(repo);
            registro.put(criarQObjectCompartilhado<EmpresaAtivaController>(repo, registro));
            controlador = registro.find<EmpresaAtivaController>();
        }
        // Runs before any member is destroyed, giving pending database work time to finish while
        // the repository, the controller and the temporary folder still exist.
        ~Inicio() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        // Returns the stored company with its generated id, which the tests use instead of
        // assuming one. The last two values are fixed because no case checks them.
        Empresa criar(const std::string& cnpj, const std::string& razao) {
            return repo->criar(EmpresasCompanion::insert(cnpj, razao, "3550308", "contato@example.com"));
        }
        // Gives -1 when no company is active, so a poll that starts before the first company
        // arrives compares unequal rather than dereferencing nothing.
        std::int64_t idAtivo() const {
            return controlador->empresaAtiva() ? controlador->empresaAtiva()->id : -1;
        }
    };

  private slots:
    void freshInstallationHasNoCompanyAndCreatesTheDatabase() {
        Inicio inicio;
        // Polled because the file may appear only after the constructor has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(inicio.documentos.caminho() + "/quenora.sqlite"), kEsperaMs);
        QVERIFY(!inicio.controlador->temEmpresa());
        QCOMPARE(inicio.controlador->listaEmpresas().size(), std::size_t{0});
    }

    void firstCompanyBecomesActiveAndListFollowsRazaoSocial() {
        Inicio inicio;
        const auto beta = inicio.criar("11222333000181", "Beta Serviços");
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), beta.id, kEsperaMs);
        inicio.criar("45997418000153", "Alfa Consultoria");
        QTRY_COMPARE_WITH_TIMEOUT(inicio.controlador->listaEmpresasModel()->rowCount(), 2, kEsperaMs);
        QCOMPARE(inicio.idAtivo(), beta.id);
        // Alfa was created second yet comes first, which shows the list is ordered by razaoSocial
        // and not by id; the line above shows that adding it left Beta active.
        QCOMPARE(inicio.controlador->listaEmpresas().front().razaoSocial, std::string("Alfa Consultoria"));
    }

    void activeCompanyNotifiesOnlyOnRealChange() {
        Inicio inicio;
        const auto a = inicio.criar("11222333000181", "A");
        const auto b = inicio.criar("45997418000153", "B");
        // Both creations must have reached the controller before the spies are attached, otherwise
        // their signals would be counted as effects of the rename.
        QTRY_COMPARE_WITH_TIMEOUT(inicio.controlador->listaEmpresasModel()->rowCount(), 2, kEsperaMs);
        QCOMPARE(inicio.idAtivo(), a.id);
        QSignalSpy ativa(inicio.controlador.get(), &EmpresaAtivaController::empresaAtivaChanged);
        QSignalSpy lista(inicio.controlador.get(), &EmpresaAtivaController::listaEmpresasChanged);
        // Renaming the inactive one changes the list only.
        auto dados = EmpresasCompanion{};
        dados.razaoSocial = "B renomeada";
        inicio.repo->atualizar(b.id, dados);
        QTRY_COMPARE_WITH_TIMEOUT(lista.count(), 1, kEsperaMs);
        QCOMPARE(ativa.count(), 0);
        // Exactly one signal is expected for the switch, on top of the zero recorded after the
        // rename.
        inicio.controlador->trocar(b.id);
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), b.id, kEsperaMs);
        QCOMPARE(ativa.count(), 1);
    }

    void deletingTheActiveCompanyActivatesTheSmallestId() {
        Inicio inicio;
        const auto a = inicio.criar("11222333000181", "A");
        const auto b = inicio.criar("45997418000153", "B");
        const auto c = inicio.criar("04252011000110", "C");
        inicio.controlador->trocar(c.id);
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), c.id, kEsperaMs);
        // Goes straight to the repository, bypassing the controller, so the shorter list can reach
        // it only through its watch.
        inicio.repo->remover(a.id);  // leaves b and c; c stays active
        QTRY_COMPARE_WITH_TIMEOUT(inicio.controlador->listaEmpresasModel()->rowCount(), 2, kEsperaMs);

        bool concluido = false;
        // The callback gets a null exception_ptr on success, so concluido turns true only then; a
        // failed deletion leaves it false and the wait below times out.
        inicio.controlador->excluir(c.id, [&](std::exception_ptr falha) { concluido = !falha; });
        QTRY_VERIFY_WITH_TIMEOUT(concluido, kEsperaMs);
        // Awaited separately from the callback, since the new active company arrives through the
        // watch. With a already removed, b is the only company left to take over from c.
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), b.id, kEsperaMs);

        inicio.controlador->excluir(b.id);
        QTRY_VERIFY_WITH_TIMEOUT(!inicio.controlador->temEmpresa(), kEsperaMs);
        QTRY_COMPARE_WITH_TIMEOUT(inicio.controlador->listaEmpresasModel()->rowCount(), 0, kEsperaMs);
    }

    void deletingRemovesTheCertificateFirst() {
        Inicio inicio;
        auto store = std::make_shared<MemorySecretStore>();
        auto metadados = std::make_shared<CertificadoMetaRepo>(inicio.registro.find<AppDatabase>());
        // Registered only in this case; the other deletion cases run without a certificate service
        // and still succeed.
        inicio.registro.put(std::make_shared<CertificadoService>(metadados, store));
        const auto a = inicio.criar("11222333000181", "A");
        // Must match the key the service derives from the company id: id 1 gives "empresa_1". The
        // secrets are written directly to the store, with no metadata row behind them.
        const std::string chave = "empresa_" + std::to_string(a.id);
        store->gravar(SecureStorageService::chaveBytes(chave), "pfx");
        store->gravar(SecureStorageService::chaveSenha(chave), "senha");

        bool concluido = false;
        inicio.controlador->excluir(a.id, [&](std::exception_ptr falha) { concluido = !falha; });
        QTRY_VERIFY_WITH_TIMEOUT(concluido, kEsperaMs);
        QVERIFY(!store->ler(SecureStorageService::chaveBytes(chave)).has_value());
        QVERIFY(!store->ler(SecureStorageService::chaveSenha(chave)).has_value());
        QCOMPARE(inicio.repo->listarTodas().size(), std::size_t{0});
    }

    void stripTexts_data() {
        QTest::addColumn<int>("ambiente");
        QTest::addColumn<QString>("nomeAmbiente");
        QTest::newRow("produção") << 1 << "Produção";
        QTest::newRow("homologação") << 2 << "Homologação";
        // 0 and 3 sit just outside the two known values and must fall back to a name instead of
        // failing.
        QTest::newRow("zero") << 0 << "Desconhecido";
        QTest::newRow("três") << 3 << "Desconhecido";
    }
    void stripTexts() {
        QFETCH(int, ambiente);
        QFETCH(QString, nomeAmbiente);
        const auto acme = empresa(3, "ACME LTDA", "11222333000181", ambiente);
        // The visible strip leaves the environment out, so this text is the same for every row;
        // only the accessibility label below varies with nomeAmbiente.
        QCOMPARE(SeletorEmpresaTextos::faixa(acme), QStringLiteral("ACME LTDA · CNPJ 11222333000181"));
        QCOMPARE(SeletorEmpresaTextos::rotuloAcessibilidade(acme),
                 "Empresa ativa: ACME LTDA, CNPJ 11222333000181, ambiente " + nomeAmbiente +
                     ". Toque para trocar de empresa.");
    }

    void stripWithoutCompany() {
        QCOMPARE(SeletorEmpresaTextos::faixa(std::nullopt), QStringLiteral("Nenhuma empresa cadastrada"));
        QCOMPARE(SeletorEmpresaTextos::rotuloAcessibilidade(std::nullopt),
                 QStringLiteral("Nenhuma empresa cadastrada. Toque para cadastrar."));
        // The selector stays visible with the controller registered and no company, since it then
        // invites the user to add one. It hides only when the controller itself is absent, as the
        // next case shows.
        Inicio inicio;
        SeletorEmpresaController seletor(inicio.registro, inicio.navegador);
        QVERIFY(seletor.visivel());
        QVERIFY(!seletor.temEmpresa());
        QCOMPARE(seletor.texto(), QStringLiteral("Nenhuma empresa cadastrada"));
    }

    // Avoids Inicio on purpose, because that would register the controller whose absence is tested
    // here.
    void selectorIsHiddenWithoutTheController() {
        DocumentosTemporarios documentos;
        RegistroServicos registro;
        RouteObserver observador;
        Navegador navegador(registro, observador);
        SeletorEmpresaController seletor(registro, navegador);
        QVERIFY(!seletor.visivel());
    }

    void deletingAsksThenDeletesAndTheLastOneLeadsToANewCompany() {
        Inicio inicio;
        const auto a = inicio.criar("11222333000181", "ACME LTDA");
        // The question checked below quotes the company's name and CNPJ, so the company has to be
        // in the controller's list first.
        QTRY_COMPARE_WITH_TIMEOUT(inicio.controlador->listaEmpresasModel()->rowCount(), 1, kEsperaMs);
        // Starts on another page, so that ending on the configuration page proves the selector
        // navigated.
        QVERIFY(inicio.navegador.substituirTudo(AppRoutes::notas));
        SeletorEmpresaController seletor(inicio.registro, inicio.navegador);
        QSignalSpy pergunta(&seletor, &SeletorEmpresaController::confirmacaoSolicitada);
        QSignalSpy mensagem(&seletor, &SeletorEmpresaController::mensagemExibida);

        // Only asks; the repository is untouched until the answer. The signal carries the title,
        // the question, the confirm label, a flag and a longer explanation, in that order.
        seletor.excluir(a.id);
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Excluir empresa?"));
        QCOMPARE(pergunta.at(0).at(1).toString(),
                 QStringLiteral("Excluir \"ACME LTDA\" (CNPJ 11222333000181)?"));
        QCOMPARE(pergunta.at(0).at(2).toString(), QStringLiteral("Excluir"));
        QCOMPARE(pergunta.at(0).at(3).toBool(), true);
        QVERIFY(pergunta.at(0).at(4).toString().startsWith("Esta ação é local e permanente"));

        seletor.responderConfirmacao(false);  // "Cancelar"
        // Lets any deletion that was started despite the refusal finish, so the count of 1 below
        // is meaningful.
        ExecutorDominio::aguardarOcioso(kEsperaMs);
        QCOMPARE(inicio.repo->listarTodas().size(), std::size_t{1});

        // The refusal closed the first question, so the deletion has to be requested again before
        // it can be confirmed.
        seletor.excluir(a.id);
        seletor.responderConfirmacao(true);
        QTRY_COMPARE_WITH_TIMEOUT(mensagem.count(), 1, kEsperaMs);
        QCOMPARE(mensagem.at(0).at(0).toString(), QStringLiteral("Empresa excluída."));
        QCOMPARE(inicio.repo->listarTodas().size(), std::size_t{0});
        // No company left: the configuration page opens for a new one.
        QCOMPARE(inicio.navegador.rotaAtual(), AppRoutes::configuracao);
        QCOMPARE(inicio.navegador.topo()->argumentos().value("novaEmpresa").toBool(), true);
    }

    void switchingWithUnsavedChangesAsksFirst() {
        Inicio inicio;
        const auto a = inicio.criar("11222333000181", "A");
        const auto b = inicio.criar("45997418000153", "B");
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), a.id, kEsperaMs);
        auto form = std::make_shared<FormularioComAlteracoes>();
        form->alterado = true;
        form->carregada = a.id;
        // The explicit template argument registers the form under its interface; otherwise the
        // type would be deduced as the test class and a lookup by FormularioEmpresa would not find
        // it.
        inicio.registro.put<FormularioEmpresa>(form);
        SeletorEmpresaController seletor(inicio.registro, inicio.navegador);
        QSignalSpy pergunta(&seletor, &SeletorEmpresaController::confirmacaoSolicitada);

        seletor.trocar(b.id);
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Descartar alterações?"));
        QCOMPARE(pergunta.at(0).at(1).toString(),
                 QStringLiteral(
                     "A empresa tem alterações não salvas. Ao trocar de empresa, elas serão descartadas."));
        seletor.responderConfirmacao(false);
        // An absence of change cannot be polled for, so outstanding replies are drained first and
        // the old id and the zero load count are checked afterwards.
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        QCOMPARE(inicio.idAtivo(), a.id);
        QCOMPARE(form->carregamentos, 0);

        seletor.trocar(b.id);
        seletor.responderConfirmacao(true);
        QTRY_COMPARE_WITH_TIMEOUT(inicio.idAtivo(), b.id, kEsperaMs);
        // Confirming both switches the company and reloads the form, exactly once, counted from
        // the zero checked after the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(form->carregamentos, 1, kEsperaMs);
    }

    void editingFromAnotherScreenOpensTheConfigurationWithTheId() {
        Inicio inicio;
        QVERIFY(inicio.navegador.substituirTudo(AppRoutes::notas));
        SeletorEmpresaController seletor(inicio.registro, inicio.navegador);
        // No company with id 5 exists here: the selector just passes the id on as a route
        // argument.
        seletor.editar(5);
        QCOMPARE(inicio.navegador.rotaAtual(), AppRoutes::configuracao);
        QCOMPARE(inicio.navegador.topo()->argumentos().value("empresaId").toLongLong(), 5);
    }

    void editingOnTheConfigurationScreenReloadsInPlace() {
        Inicio inicio;
        // Registered first, so the page's own controller does not take its place.
        auto form = std::make_shared<FormularioComAlteracoes>();
        inicio.registro.put<FormularioEmpresa>(form);
        QVERIFY(inicio.navegador.substituirTudo(AppRoutes::configuracao));
        SeletorEmpresaController seletor(inicio.registro, inicio.navegador);
        seletor.editar(5);
        QCOMPARE(form->carregada, std::optional<std::int64_t>(5));
        // A depth of 1 shows that no second configuration page was pushed on top of the open one;
        // the registered form loaded id 5 instead.
        QCOMPARE(inicio.navegador.profundidade(), 1);
    }
};

// Uses QCoreApplication, so the tests need no display but still have the event processing that the
// QTRY waits depend on.
QTEST_GUILESS_MAIN(EmpresaAtivaTest)
#include "empresa_ativa_test.moc"
