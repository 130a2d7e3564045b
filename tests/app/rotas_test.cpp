/*
 * Checks how a path becomes an open page: the route table resolves it, the navigator stacks the
 * page, and the page's collaborators are then found in the service registry. Most tests drive a
 * navigator directly on a registry that holds only the database, while one starts the whole
 * application. Between them they fix the lifetime rules: pages stacked on each other share a
 * repository, replacing the stack releases it, and a page that fails to open leaves nothing
 * behind. Lookups depend on the page on top, so the order of navigation and lookup matters
 * throughout.
 */
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/registro_servicos.h"
#include "app/routes/app_pages.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"
#include "app/routes/route_observer.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/memory_secret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "services/log_service.h"
#include "services/sefin/sefin_service.h"
#include "teste_documentos.h"
#include "ui/pages/nota_detalhe/nota_detalhe_binding.h"

using namespace quenora;

class RotasTest : public QObject {
    Q_OBJECT

    // A registry with the database, as after start-up, and a navigator without a view.
    struct Shell {
        // Member order matters: the folder comes first because the constructor opens the database
        // in it, and the navigator comes last because it is built from the registry and the
        // observer. Destruction runs the other way round.
        DocumentosTemporarios documentos;
        RegistroServicos registro;
        RouteObserver observador;
        Navegador navegador{registro, observador};

        // Only the database is registered here. Whatever else a test finds in the registry was put
        // there by opening a route.
        Shell() { registro.put(std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao())); }

        // What a page's controller does: look its collaborators up while its page is on top.
        template <class T>
        std::shared_ptr<T> buscarNaPagina() {
            return registro.find<T>();
        }
    };

  private slots:
    // Runs in a fresh folder, so the database file can exist only if this start-up created it.
    void startUpRegistersLazilyAndOpensTheDatabaseOnTheFirstQuery() {
        DocumentosTemporarios documentos;
        Aplicacao aplicacao(PluginsPlataforma{.armazenamentoSeguro = std::make_shared<MemorySecretStore>()});
        aplicacao.iniciar();
        auto& registro = aplicacao.registro();
        QVERIFY(registro.registrado<RouteObserver>());
        QVERIFY(registro.registrado<SecretStore>());
        QVERIFY(aplicacao.empresaAtiva() != nullptr);
        // The active-company watches are the first queries: they create the file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(documentos.caminho() + "/quenora.sqlite"), 5000);
        QVERIFY(registro.find<LogService>() != nullptr);
        QVERIFY(registro.find<CertificadoService>() != nullptr);
        QVERIFY(registro.find<SefinService>() != nullptr);
        QVERIFY(registro.find<XmlSigner>() != nullptr);
        QVERIFY(registro.find<EventoCancelamentoBuilder>() != nullptr);
        QVERIFY(registro.find<NotaArquivoService>() != nullptr);
        // Comparing shared pointers compares addresses, so two lookups must give the same instance
        // and not merely equal ones.
        QCOMPARE(registro.find<EmpresaRepo>(), registro.find<EmpresaRepo>());

        aplicacao.abrirRotaInicial();
        // No company has been created in this folder, and the application then opens on the
        // settings route, alone on the stack.
        QCOMPARE(aplicacao.navegador()->rotaAtual(), AppRoutes::configuracao);
        QCOMPARE(aplicacao.navegador()->profundidade(), 1);
        // Lets the start-up queries finish before the application and the folder are destroyed.
        ExecutorDominio::aguardarOcioso(5000);
    }

    void routesInOrder() {
        QStringList nomes;
        for (const Rota& rota : AppPages::routes()) {
            nomes << rota.nome;
        }
        // The whole list is compared, so adding, renaming or moving a route means updating it. The
        // extra parentheses keep the commas inside the braces from being read as macro arguments.
        QCOMPARE(nomes, (QStringList{"/configuracao", "/emissao", "/notas", "/notas/:id", "/tomadores",
                                     "/tomadores/form", "/servicos", "/servicos/form", "/exportacao", "/resumo"}));
    }

    void notaDetalheForBuildsThePath() {
        QCOMPARE(AppRoutes::notaDetalheFor(7), QStringLiteral("/notas/7"));
        // Too large for 32 bits, so an id narrowed on the way to the path would be caught.
        QCOMPARE(AppRoutes::notaDetalheFor(1234567890123), QStringLiteral("/notas/1234567890123"));
    }

    // An empty rota column means that no route may match. The path /notas/7/x has one segment more
    // than /notas/:id, so a matching beginning is not enough.
    void resolverMatchesSegmentsAndCapturesParameters_data() {
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("rota");
        QTest::addColumn<QString>("id");
        QTest::newRow("detalhe") << "/notas/7"
                                 << "/notas/:id"
                                 << "7";
        QTest::newRow("lista") << "/notas"
                               << "/notas"
                               << "";
        QTest::newRow("form antes do parâmetro") << "/tomadores/form"
                                                 << "/tomadores/form"
                                                 << "";
        QTest::newRow("desconhecida") << "/notas/7/x"
                                      << ""
                                      << "";
        QTest::newRow("raiz") << "/"
                              << ""
                              << "";
    }
    void resolverMatchesSegmentsAndCapturesParameters() {
        QFETCH(QString, caminho);
        QFETCH(QString, rota);
        QFETCH(QString, id);
        const auto resolvida = AppPages::resolver(caminho);
        // A path without a match gives an empty result, turned here into empty strings so that
        // hits and misses share the same comparisons.
        QCOMPARE(resolvida ? resolvida->rota->nome : QString(), rota);
        QCOMPARE(resolvida ? resolvida->parametros.value("id").toString() : QString(), id);
    }

    void openingNotas7GivesTheNoteId7() {
        Shell shell;
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        QVERIFY(shell.navegador.push(AppRoutes::notaDetalheFor(7)));
        // The current route is the pattern the page was opened from, not the concrete path
        // /notas/7.
        QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::notaDetalhe);
        // The captured parameter is text; the page's binding has turned it into the number 7 by
        // the time the page is open.
        QCOMPARE(shell.buscarNaPagina<NotaDetalheArgumentos>()->notaId, 7);
        QCOMPARE(shell.navegador.topo()->titulo(), QStringLiteral("Detalhe da nota"));
    }

    void aNonDecimalNoteIdDoesNotOpen() {
        Shell shell;
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        // Has to be set before the push that logs the warning. It also makes the warning
        // compulsory: the test fails if it never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("falha ao abrir /notas/7a"));
        QVERIFY(!shell.navegador.push(QStringLiteral("/notas/7a")));
        // The failed push is undone completely: the list is still the only page, and the arguments
        // of the page that did not open are not left in the registry.
        QCOMPARE(shell.navegador.profundidade(), 1);
        QVERIFY(!shell.registro.registrado<NotaDetalheArgumentos>());
    }

    void listAndFormShareOneRepoAndSwitchingSectionRenewsIt() {
        Shell shell;
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::tomadores));
        auto daLista = shell.buscarNaPagina<TomadorRepo>();
        QVERIFY(shell.navegador.push(AppRoutes::tomadorForm));
        // The form is stacked on the list, so it must find the list's repository instead of
        // creating a second one.
        QCOMPARE(shell.buscarNaPagina<TomadorRepo>(), daLista);
        QVERIFY(shell.navegador.pop());
        QCOMPARE(shell.buscarNaPagina<TomadorRepo>(), daLista);

        std::weak_ptr<TomadorRepo> antigo = daLista;
        // The test's own reference has to go first, otherwise the weak pointer could not expire.
        daLista.reset();
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        // Checked without waiting: the old section's repository must be gone by the time
        // substituirTudo returns.
        QVERIFY(antigo.expired());
        QVERIFY(!shell.registro.registrado<TomadorRepo>());
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::tomadores));
        QVERIFY(shell.buscarNaPagina<TomadorRepo>() != nullptr);
    }

    void replacingTheStackLeavesOnlyTheChosenRoute() {
        Shell shell;
        QSignalSpy substituida(&shell.navegador, &Navegador::pilhaSubstituida);
        QSignalSpy alterada(&shell.navegador, &Navegador::pilhaAlterada);
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        // The same section again: a new page, but route, path and depth did not change.
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        // pilhaAlterada reports a visible change, so two replacements with the same route count
        // once.
        QCOMPARE(alterada.count(), 1);
        QVERIFY(shell.navegador.push(AppRoutes::exportacao));
        QCOMPARE(shell.navegador.profundidade(), 2);
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::configuracao));
        QCOMPARE(shell.navegador.profundidade(), 1);
        QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::configuracao);
        // pilhaSubstituida counts each of the three replacements, including the repeated one; the
        // push does not add to it.
        QCOMPARE(substituida.count(), 3);
        // Nothing beneath: going back does not return to the notes list.
        QVERIFY(!shell.navegador.pop());
        QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::configuracao);
    }

    void aPageIsToldWhenItIsVisibleAgain() {
        Shell shell;
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        const auto lista = shell.navegador.topo()->paginaId();
        int avisos = 0;
        auto inscricao = shell.observador.inscrever(lista, [&] { ++avisos; });
        QVERIFY(shell.navegador.push(AppRoutes::notaDetalheFor(3)));
        // Being covered by another page is not announced; only the return to the top is, once per
        // pop.
        QCOMPARE(avisos, 0);
        QVERIFY(shell.navegador.pop());
        QCOMPARE(avisos, 1);
    }

    void navigationArgumentsReachThePage() {
        Shell shell;
        QVERIFY(shell.navegador.substituirTudo(AppRoutes::notas));
        QVERIFY(shell.navegador.push(AppRoutes::configuracao, {{"empresaId", 4}}));
        // The path /configuracao has no parameter, so the value can only have come from the map
        // given to push.
        QCOMPARE(shell.navegador.topo()->argumentos().value("empresaId").toInt(), 4);
        QCOMPARE(shell.navegador.topo()->indiceNavegacao(), 4);
    }
};

// Runs without a GUI application, which is enough because the navigator here has no view.
QTEST_GUILESS_MAIN(RotasTest)
#include "rotas_test.moc"
