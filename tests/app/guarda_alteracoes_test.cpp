// The shell's unsaved-edits guard through its navigation: leaving a form with changes by a
// main section, back, reload or closing the window asks "Descartar alterações?" first; keeping
// leaves everything as it was, discarding goes on. A note being sent is waited for instead.
#include <QSignalSpy>
#include <QTest>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"
#include "data/db/companions.h"
#include "data/repositories/servico_repo.h"
#include "emissao/cenario_emissao.h"
#include "platform/memory_secret_store.h"
#include "support/sandbox_fixture.h"
#include "teste_documentos.h"
#include "ui/pages/configuracao/configuracao_controller.h"
#include "ui/pages/emissao/emissao_controller.h"

using namespace quenora;
using namespace quenora::teste;

namespace {

// Upper limit in milliseconds for each wait on background work. It has to stay above the 1500 ms
// delay that the last test programs into the sandbox.
constexpr int kEsperaMs = 5000;

// The ways out of a page that the guard covers; Shell::sair turns each one into its navigator
// call.
enum class Saida { secao, voltar, recarregar, fechar };

}  // namespace

// Needed to carry the enum through addColumn and QFETCH. The macro specialises a Qt template, so
// it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Saida)

class GuardaAlteracoesTest : public QObject {
    Q_OBJECT

    // The application as started, with the configuration form on top: alone ("/configuracao")
    // or pushed above the notes list, so that there is a page to go back to.
    struct Shell {
        // Member order matters: the temporary documents exist before the application is built and
        // are removed only after it is destroyed, and navegador is bound from an aplicacao that is
        // already constructed.
        DocumentosTemporarios documentos;
        Aplicacao aplicacao{PluginsPlataforma{.armazenamentoSeguro = std::make_shared<MemorySecretStore>()}};
        Navegador& navegador = *aplicacao.navegador();

        // The application is started before any route is set. Stacked gives depth 2 with the notes
        // list below; otherwise the form is the only page.
        explicit Shell(bool empilhada) {
            aplicacao.iniciar();
            if (empilhada) {
                navegador.substituirTudo(AppRoutes::notas);
                navegador.push(AppRoutes::configuracao);
            } else {
                navegador.substituirTudo(AppRoutes::configuracao);
            }
        }
        // The destructor body runs before the members are destroyed, so background work gets up to
        // five seconds to finish while the application and its folder still exist.
        ~Shell() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        // Null when the controller on top is of another type, so callers check the result before
        // using it.
        ConfiguracaoController* formulario() {
            return qobject_cast<ConfiguracaoController*>(navegador.topo()->controlador());
        }
        void sair(Saida saida) {
            switch (saida) {
                case Saida::secao:
                    navegador.sairPara(AppRoutes::notas);
                    break;
                case Saida::voltar:
                    navegador.voltar();
                    break;
                case Saida::recarregar:
                    navegador.recarregar();
                    break;
                case Saida::fechar:
                    navegador.fecharJanela();
                    break;
            }
        }
    };

  private slots:
    // Every way out appears twice, once keeping and once discarding. Changing section and going
    // back share one sentence; reloading and closing each have their own.
    void leavingWithUnsavedEditsAsksFirst_data() {
        QTest::addColumn<Saida>("saida");
        QTest::addColumn<bool>("descartar");
        QTest::addColumn<QString>("continuacao");
        const QString sair = "Ao sair desta tela, elas serão descartadas.";
        QTest::newRow("aba, manter") << Saida::secao << false << sair;
        QTest::newRow("aba, descartar") << Saida::secao << true << sair;
        QTest::newRow("voltar, manter") << Saida::voltar << false << sair;
        QTest::newRow("voltar, descartar") << Saida::voltar << true << sair;
        QTest::newRow("recarregar, manter")
            << Saida::recarregar << false << "Ao recarregar, elas serão descartadas.";
        QTest::newRow("recarregar, descartar")
            << Saida::recarregar << true << "Ao recarregar, elas serão descartadas.";
        QTest::newRow("fechar, manter")
            << Saida::fechar << false << "Ao fechar o Quenora, elas serão descartadas.";
        QTest::newRow("fechar, descartar")
            << Saida::fechar << true << "Ao fechar o Quenora, elas serão descartadas.";
    }
    void leavingWithUnsavedEditsAsksFirst() {
        QFETCH(Saida, saida);
        QFETCH(bool, descartar);
        QFETCH(QString, continuacao);
        // Only going back needs a page underneath; the other ways out start with the form alone.
        Shell shell(saida == Saida::voltar);
        auto* form = shell.formulario();
        QVERIFY(form != nullptr);
        // The name is typed only after the load has ended, so that what the later checks read is
        // the edit and not a loaded value.
        QTRY_VERIFY_WITH_TIMEOUT(!form->carregando(), kEsperaMs);
        form->definirRazaoSocial(QStringLiteral("Oficina em edição"));
        QVERIFY(shell.navegador.alteracoesPendentes());

        // The spies start just before leaving, so their counts cover only what the way out and the
        // answers cause.
        QSignalSpy pergunta(&shell.navegador, &Navegador::descarteSolicitado);
        QSignalSpy fechamento(&shell.navegador, &Navegador::fechamentoAutorizado);
        // Path and depth are noted now, so that the keeping branch can show that neither moved.
        const QString caminho = shell.navegador.caminhoAtual();
        const int profundidade = shell.navegador.profundidade();
        shell.sair(saida);

        // Asked, and nothing happened yet.
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Descartar alterações?"));
        QCOMPARE(pergunta.at(0).at(1).toString(), "Há alterações não salvas. " + continuacao);
        QCOMPARE(pergunta.at(0).at(2).toString(), QStringLiteral("Descartar"));
        // The fourth argument is true when edits would be lost; the question about a note being
        // sent, further down, passes false.
        QCOMPARE(pergunta.at(0).at(3).toBool(), true);
        QCOMPARE(shell.navegador.caminhoAtual(), caminho);
        QCOMPARE(form->razaoSocial(), QStringLiteral("Oficina em edição"));
        QCOMPARE(fechamento.count(), 0);

        shell.navegador.responderDescarte(descartar);
        // Keeping ends the test here: same page, same depth, the typed name still in the form and
        // no permission to close.
        if (!descartar) {
            QCOMPARE(shell.navegador.caminhoAtual(), caminho);
            QCOMPARE(shell.navegador.profundidade(), profundidade);
            QCOMPARE(form->razaoSocial(), QStringLiteral("Oficina em edição"));
            QCOMPARE(fechamento.count(), 0);
            return;
        }
        switch (saida) {
            case Saida::secao:
                QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::notas);
                // Changing section replaces the whole stack, so a depth of 1 shows that the form
                // was not left underneath.
                QCOMPARE(shell.navegador.profundidade(), 1);
                break;
            case Saida::voltar:
                QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::notas);
                break;
            case Saida::recarregar:
                // Reloading keeps the same controller, which is why form is still used here. It
                // loads again in the background, and the name comes back empty because this test
                // never saved one.
                QTRY_VERIFY_WITH_TIMEOUT(!form->carregando(), kEsperaMs);
                QCOMPARE(form->razaoSocial(), QString());
                QVERIFY(!shell.navegador.alteracoesPendentes());
                break;
            case Saida::fechar:
                QCOMPARE(fechamento.count(), 1);
                break;
        }
        // A second answer does nothing.
        shell.navegador.responderDescarte(true);
        // The question was already used up by the first answer: closing stays authorised exactly
        // once, and the other ways out never authorise it.
        QCOMPARE(fechamento.count(), saida == Saida::fechar ? 1 : 0);
    }

    void withoutEditsEveryWayOutIsImmediate() {
        Shell shell(true);
        QSignalSpy pergunta(&shell.navegador, &Navegador::descarteSolicitado);
        QSignalSpy fechamento(&shell.navegador, &Navegador::fechamentoAutorizado);
        QVERIFY(!shell.navegador.alteracoesPendentes());
        // Closing is only announced by a signal and nothing is torn down, so the same shell can go
        // on to test the other ways out.
        shell.navegador.fecharJanela();
        QCOMPARE(fechamento.count(), 1);
        shell.navegador.voltar();
        QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::notas);
        // A page whose controller has no such property never asks.
        shell.navegador.sairPara(AppRoutes::exportacao);
        QCOMPARE(shell.navegador.rotaAtual(), AppRoutes::exportacao);
        QCOMPARE(pergunta.count(), 0);
    }

    // While a note is being sent nothing speaks of discarding: leaving says the send goes on,
    // closing waits for it and then closes.
    void aNoteBeingSentIsWaitedForNeverCalledDiscarded() {
        DocumentosTemporarios documentos;
        SandboxSefin sandbox;
        // The settings point to the sandbox before the scenario and the application are created,
        // so that both work against it.
        sandbox.apontarConfiguracoes();
        // Declared outside the block so that it outlives the scenario: the application is then
        // started with the very store the scenario used.
        std::shared_ptr<SecretStore> store;
        {
            // The block prepares company, certificate, customer and one service, then lets the
            // scenario go before the application starts on the same documents.
            Cenario cenario(documentos.caminho().toStdString());
            const Empresa empresa = cenario.criarEmpresa();
            cenario.importarCertificado();
            cenario.criarTomador();
            ServicoRepo(cenario.db)
                .inserir(ServicosCompanion::insert(empresa.id, "Desenvolvimento de sistema sob encomenda",
                                                   "115021000", "010101"));
            store = cenario.store;
        }
        Aplicacao aplicacao{PluginsPlataforma{.armazenamentoSeguro = store}};
        aplicacao.iniciar();
        Navegador& navegador = *aplicacao.navegador();
        navegador.substituirTudo(AppRoutes::emissao);
        auto* form = qobject_cast<EmissaoController*>(navegador.topo()->controlador());
        QVERIFY(form != nullptr);
        // The form fills itself in the background. Service list, customers and company must all
        // have arrived, because the selections below go by index 0 and need the rows to be there.
        QTRY_COMPARE_WITH_TIMEOUT(form->servico()->quantidade(), 1, kEsperaMs);
        QTRY_VERIFY_WITH_TIMEOUT(!form->tomador()->carregando(), kEsperaMs);
        QTRY_VERIFY_WITH_TIMEOUT(form->opcaoSimplesNacional() != 0, kEsperaMs);  // the company is read
        form->tomador()->selecionarIndice(0);
        form->selecionarServicoIndice(0);
        form->definirValorCentavos(150000);
        // The delay of 1500 ms keeps the send in progress while both questions are asked and
        // answered. It must be programmed before emitir, or the request could go out without it.
        FalhaSandbox lenta;
        lenta.rota = "emitir";
        lenta.tipo = "atraso";
        lenta.atraso = std::chrono::milliseconds(1500);
        sandbox.programarFalha(lenta);
        form->emitir();
        QVERIFY(form->emitindo());

        QSignalSpy pergunta(&navegador, &Navegador::descarteSolicitado);
        QSignalSpy fechamento(&navegador, &Navegador::fechamentoAutorizado);
        navegador.sairPara(AppRoutes::notas);
        QCOMPARE(pergunta.count(), 1);
        QCOMPARE(pergunta.at(0).at(0).toString(), QStringLiteral("Emissão em andamento"));
        QCOMPARE(
            pergunta.at(0).at(1).toString(),
            QStringLiteral("Uma NFS-e está sendo enviada ao Sistema Nacional. O envio continua mesmo fora "
                           "desta tela e o resultado fica na lista de notas."));
        QCOMPARE(pergunta.at(0).at(2).toString(), QStringLiteral("Sair"));
        QCOMPARE(pergunta.at(0).at(3).toBool(), false);
        // Declining stays on the issuing page, and the send carries on for the second question.
        navegador.responderDescarte(false);
        QCOMPARE(navegador.rotaAtual(), AppRoutes::emissao);

        QVERIFY(navegador.fechamentoPerguntaAntes());
        navegador.fecharJanela();
        QCOMPARE(pergunta.count(), 2);
        QCOMPARE(pergunta.at(1).at(0).toString(), QStringLiteral("Emissão em andamento"));
        QCOMPARE(pergunta.at(1).at(1).toString(),
                 QStringLiteral("Uma NFS-e está sendo enviada ao Sistema Nacional. O Quenora espera o envio "
                                "terminar e fecha em seguida."));
        QCOMPARE(pergunta.at(1).at(2).toString(), QStringLiteral("Fechar ao terminar"));
        navegador.responderDescarte(true);
        // Agreeing to close does not close at once: the note is still on its way, no permission
        // has been given, and the navigator only records that it is waiting.
        QVERIFY(form->emitindo());
        QCOMPARE(fechamento.count(), 0);
        QVERIFY(navegador.fechamentoAguardandoEmissao());

        // The permission comes by itself once the send ends, without another question or answer.
        QTRY_COMPARE_WITH_TIMEOUT(fechamento.count(), 1, kEsperaMs);
        QVERIFY2(form->sucesso(), qPrintable(form->erro()));
        // Exactly one document: neither the two questions nor the pending close sent the note
        // again or cancelled it.
        QCOMPARE(sandbox.documentos().size(), std::size_t{1});
        // Waits for the background work before the locals go, since the application, sandbox and
        // folder are destroyed on return.
        ExecutorDominio::aguardarOcioso(kEsperaMs);
    }
};

QTEST_GUILESS_MAIN(GuardaAlteracoesTest)
#include "guarda_alteracoes_test.moc"
