// The e-mail card of the configuration screen and the note detail's e-mail section, on a real
// database, the sandbox's issued notes and the test SMTP server: what they show, the sends they
// make off the UI thread (the event loop keeps turning while a slow server is awaited) and the
// Portuguese reason of each failure.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "emissao/cenario_emissao.h"
#include "services/email/email_service.h"
#include "support/sandbox_fixture.h"
#include "support/smtp_teste.h"
#include "teste_documentos.h"
#include "ui/pages/configuracao/email_config_controller.h"
#include "ui/pages/nota_detalhe/envio_email_controller.h"

using namespace quenora;
using namespace quenora::teste;

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds. It must stay
// well above the two-second limit given to the e-mail service below, or the slow-server test would
// give up first.
constexpr int kEsperaMs = 20000;

// Everything one test needs, built fresh each time. Members are destroyed in reverse order, so the
// documents folder, declared first, goes last, after whatever keeps files in it.
struct Ambiente {
    DocumentosTemporarios documentos;
    std::unique_ptr<SandboxSefin> sandbox;
    std::unique_ptr<Cenario> cenario;
    std::unique_ptr<ServidorSmtpTeste> smtp = std::make_unique<ServidorSmtpTeste>();
    std::shared_ptr<EmailService> email;
    std::int64_t tomador = 0;

    // The sandbox is started and the settings pointed at it before the scenario is built. The
    // company comes first, then its certificate and a customer, which notaAutorizada needs for
    // issuing.
    Ambiente() {
        sandbox = std::make_unique<SandboxSefin>();
        sandbox->apontarConfiguracoes();
        cenario = std::make_unique<Cenario>(documentos.caminho().toStdString());
        cenario->criarEmpresa();
        cenario->importarCertificado();
        tomador = cenario->criarTomador();
        // The service works on the scenario's own database, notes and files, so a note issued
        // through the scenario is visible to it. Its two-second limit keeps the slow-server test
        // short.
        email = std::make_shared<EmailService>(
            EmailService::Dependencias{.configuracoes = std::make_shared<EmailConfigRepo>(cenario->db),
                                       .envios = std::make_shared<EmailEnvioRepo>(cenario->db),
                                       .notas = cenario->notas,
                                       .store = cenario->store,
                                       .arquivos = cenario->arquivos,
                                       .logger = cenario->logger,
                                       .relogio = nullptr,
                                       .tempoLimite = std::chrono::seconds(2),
                                       .urlPortal = "https://portal.teste"});
    }
    // Waits for the executor to be idle first, because calls still running use the database and
    // the servers. The scenario then goes before the sandbox it talks to.
    ~Ambiente() {
        ExecutorDominio::aguardarOcioso(kEsperaMs);
        cenario.reset();
        sandbox.reset();
    }

    // Builds a card and returns it once its saved values are loaded. The checks sit inside lambdas
    // because QVERIFY and QCOMPARE leave the enclosing function with a plain return, which a
    // function returning a pointer does not allow.
    std::shared_ptr<EmailConfigController> cartao() {
        auto c = criarQObjectCompartilhado<EmailConfigController>(
            EmailConfigController::Servicos{email, cenario->empresas});
        // Created before carregar so that it sees both changes: one when loading starts and one
        // when it ends.
        QSignalSpy estado(c.get(), &EmailConfigController::estadoChanged);
        c->carregar();
        [&] {
            QVERIFY(QTest::qWaitFor([&] { return !c->carregando(); }, kEsperaMs));
            // The end of the load is announced too, so the card's buttons come back.
            QCOMPARE(estado.count(), 2);
        }();
        return c;
    }

    // Fills the card by field name, as the screen would. The security choice is not touched and
    // keeps its current value; the password has its own method because it is not one of the
    // readable values.
    void preencher(EmailConfigController& c, const QString& senha) {
        c.definir(QStringLiteral("servidor"), QStringLiteral("127.0.0.1"));
        // The port comes from the running test server, so it cannot be a constant.
        c.definir(QStringLiteral("porta"), smtp->porta());
        c.definir(QStringLiteral("usuario"), QString::fromLatin1(ServidorSmtpTeste::kUsuario));
        c.definir(QStringLiteral("remetenteNome"), QStringLiteral("Empresa Teste"));
        c.definir(QStringLiteral("remetenteEmail"), QStringLiteral("notas@empresateste.com.br"));
        c.definirSenha(senha);
    }

    static void aguardar(EmailConfigController& c) {
        QVERIFY(QTest::qWaitFor([&] { return !c.ocupado(); }, kEsperaMs));
    }

    // Issues a note through the sandbox and returns its id. It has a value to return, so a refusal
    // ends the whole run with the first reason instead of using QVERIFY.
    std::int64_t notaAutorizada() {
        const auto saida = cenario->emissao->emitir(cenario->entrada(tomador));
        if (!saida.sucesso) {
            qFatal("emissão recusada: %s", saida.erros.front().c_str());
        }
        return *saida.notaId;
    }
};

}  // namespace

class EmailControllersTest : public QObject {
    Q_OBJECT

  private slots:
    void cartaoMostraPadroesSalvaETesta() {
        Ambiente a;
        auto c = a.cartao();
        QCOMPARE(c->valores().value("assuntoModelo").toString(),
                 QString::fromUtf8(EmailService::kAssuntoPadrao));
        QCOMPARE(c->valores().value("seguranca").toInt(), 1);
        QCOMPARE(c->valores().value("envioAutomatico").toBool(), false);
        QVERIFY(!c->temSenha());
        // Switched to 0 to see the "no security" flag come on, then back to 1 so that the rest of
        // the test runs with the default.
        c->definir(QStringLiteral("seguranca"), 0);
        QVERIFY(c->semSeguranca());
        c->definir(QStringLiteral("seguranca"), 1);

        a.preencher(*c, QString::fromLatin1(ServidorSmtpTeste::kSenha));
        c->testar();
        // Busy right after the call, before the event loop turns, so a second press cannot slip in
        // between.
        QVERIFY(c->ocupado());
        QCOMPARE(c->acao(), QStringLiteral("Enviando e-mail de teste..."));
        Ambiente::aguardar(*c);
        QCOMPARE(c->erro(), QString());
        QCOMPARE(c->mensagem(),
                 QStringLiteral(
                     "E-mail de teste enviado para notas@empresateste.com.br. Confira a caixa de entrada."));
        QVERIFY(c->temSenha());
        // One press, one message at the server.
        QCOMPARE(a.smtp->mensagens().size(), std::size_t{1});

        // Reopened, the card shows what was saved; the password only as "stored".
        auto reaberto = a.cartao();
        // The first card was tested but salvar was never called on it, so these values show that
        // testar also stores the form.
        QCOMPARE(reaberto->valores().value("servidor").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(reaberto->valores().value("porta").toInt(), a.smtp->porta());
        QVERIFY(reaberto->temSenha());
        // The password must not be readable from the values exposed to the screen; temSenha is the
        // one trace of it.
        QVERIFY(!reaberto->valores().contains("senha"));

        // A failure is a sentence; an invalid address never reaches the server.
        reaberto->definirSenha(QStringLiteral("errada"));
        reaberto->testar();
        Ambiente::aguardar(*reaberto);
        QCOMPARE(reaberto->erro(),
                 QStringLiteral("O servidor de e-mail recusou o usuário ou a senha (autenticação falhou)."));
        // An address without an at sign is refused by salvar with a sentence about the address,
        // which replaces the earlier authentication error.
        reaberto->definir(QStringLiteral("remetenteEmail"), QStringLiteral("sem-arroba"));
        reaberto->salvar();
        Ambiente::aguardar(*reaberto);
        QCOMPARE(reaberto->erro(), QStringLiteral("Informe um e-mail de remetente válido."));
    }

    void servidorLentoNaoPrendeAInterface() {
        Ambiente a;
        auto c = a.cartao();
        a.preencher(*c, QString::fromLatin1(ServidorSmtpTeste::kSenha));
        // Programmed before the press so that the first connection meets it. The delay outlasts
        // the service's two-second limit, which is what produces the timeout sentence at the end.
        a.smtp->programarFalhas(nlohmann::json::array({{{"lento", 8}}}));
        c->testar();
        // While the server is silent, the UI thread keeps handling its events.
        int voltas = 0;
        QTimer relogio;
        QObject::connect(&relogio, &QTimer::timeout, [&] { ++voltas; });
        relogio.start(10);
        // Five ticks of 10 ms take about 50 ms, far less than the two-second limit, so the card
        // must still be busy afterwards. If the send ran on this thread, the timer could not tick
        // at all.
        QVERIFY(QTest::qWaitFor([&] { return voltas >= 5; }, kEsperaMs));
        QVERIFY(c->ocupado());
        Ambiente::aguardar(*c);
        QCOMPARE(c->erro(),
                 QStringLiteral("O servidor de e-mail não respondeu a tempo (tempo limite esgotado)."));
    }

    void secaoDaNotaEnviaEListaOsEnvios() {
        Ambiente a;
        auto cartao = a.cartao();
        a.preencher(*cartao, QString::fromLatin1(ServidorSmtpTeste::kSenha));
        // The section reads the stored configuration, not the card, so the form has to be saved
        // before the section can report itself as configured.
        cartao->salvar();
        Ambiente::aguardar(*cartao);
        QCOMPARE(cartao->erro(), QString());

        const auto notaId = a.notaAutorizada();
        auto secao = criarQObjectCompartilhado<EnvioEmailController>(
            EnvioEmailController::Servicos{a.email, a.cenario->notas}, notaId);
        secao->carregar();
        QVERIFY(QTest::qWaitFor([&] { return secao->configurado(); }, kEsperaMs));
        // The recipient is already filled in after loading, before anything is typed, so a send is
        // possible at once.
        QCOMPARE(secao->destinatarios(), QStringLiteral("financeiro@exemplo.com.br"));
        QVERIFY(secao->podeEnviar());
        // The note is authorised and not cancelled, so the cancellation message is not offered.
        QVERIFY(!secao->podeEnviarCancelamento());
        QVERIFY(secao->historico().isEmpty());

        // Set through the property system by name, the way a QML binding writes it; this replaces
        // the prefilled recipient.
        secao->setProperty("destinatarios", QStringLiteral("a@b.com.br, c@d.com.br"));
        secao->enviar();
        QVERIFY(secao->enviando());
        QVERIFY(QTest::qWaitFor([&] { return !secao->enviando(); }, kEsperaMs));
        QCOMPARE(secao->erro(), QString());
        QCOMPARE(secao->mensagem(), QStringLiteral("E-mail enviado para a@b.com.br, c@d.com.br."));
        QCOMPARE(secao->historico().size(), 1);
        auto linha = secao->historico().front().toMap();
        QCOMPARE(linha.value("para").toString(), QStringLiteral("a@b.com.br, c@d.com.br"));
        QCOMPARE(linha.value("resultado").toString(), QStringLiteral("Enviado"));
        QCOMPARE(a.smtp->mensagens().size(), std::size_t{1});

        // A refused recipient: recorded, not retried, and the reason shown.
        a.smtp->programarFalhas({"recusarDestinatario"});
        secao->enviar();
        QVERIFY(QTest::qWaitFor([&] { return !secao->enviando(); }, kEsperaMs));
        QCOMPARE(secao->erro(), QStringLiteral("O servidor de e-mail recusou o destinatário (código 550)."));
        QCOMPARE(secao->historico().size(), 2);
        // The newest send comes first: with two entries, the front one is the refused send and not
        // the earlier successful one.
        linha = secao->historico().front().toMap();
        QCOMPARE(linha.value("resultado").toString(), QStringLiteral("Não enviado"));
        QCOMPARE(linha.value("detalhe").toString(),
                 QStringLiteral("O servidor de e-mail recusou o destinatário (código 550)."));

        // A typed list with an invalid address is refused before anything is recorded.
        secao->setProperty("destinatarios", QStringLiteral("a@b.com.br; nada"));
        secao->enviar();
        QVERIFY(QTest::qWaitFor([&] { return !secao->enviando(); }, kEsperaMs));
        QCOMPARE(secao->erro(), QStringLiteral("E-mail inválido: nada."));
        // Still two entries, so the invalid list left no record, unlike the refusal by the server
        // before it.
        QCOMPARE(secao->historico().size(), 2);
    }
};

QTEST_GUILESS_MAIN(EmailControllersTest)

#include "email_controllers_test.moc"
