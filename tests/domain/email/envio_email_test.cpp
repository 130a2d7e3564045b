// Sending issued notes by e-mail through a real SMTP server (aiosmtpd with STARTTLS and AUTH
// over the test PKI), each captured message read back by Python's own e-mail parser.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "domain/emissao/cenario_emissao.h"
#include "services/email/email_service.h"
#include "support/smtp_teste.h"

namespace quenora::teste {
namespace {

// Drives the e-mail service from saved configuration to delivered message, with a fresh SMTP
// server and issuing scenario for the tests built on the fixture. A test saves a configuration,
// issues a note, then either lets aoEmitir decide about sending or queues a request with solicitar
// and runs it with processar. The outbox row lives in the scenario's database, so separate service
// objects see the same request. Results are judged from two sides: the stored row, and the
// messages the server captured. The closing tests need no fixture and check address parsing and
// header encoding directly.
class EnvioEmail : public ComSandbox {
  protected:
    // The base set-up runs first because the rest works on the scenario it provides. The id kept
    // here is the customer that emitir uses later.
    void SetUp() override {
        ComSandbox::SetUp();
        smtp = std::make_unique<ServidorSmtpTeste>();
        tomadorId = prepararEmissao();
    }
    // Tears down in the reverse order of SetUp: the mail server stops before the scenario goes
    // away.
    void TearDown() override {
        smtp.reset();
        ComSandbox::TearDown();
    }

    // Each call builds new repository objects over the same database, so two services share rows
    // but no in-memory repository state. The portal address is fixed so that the link in the
    // message body can be compared exactly.
    EmailService servico(std::chrono::seconds tempoLimite = std::chrono::seconds(3)) {
        return EmailService({.configuracoes = std::make_shared<EmailConfigRepo>(cenario->db),
                             .envios = std::make_shared<EmailEnvioRepo>(cenario->db),
                             .notas = cenario->notas,
                             .store = cenario->store,
                             .arquivos = cenario->arquivos,
                             .logger = cenario->logger,
                             .relogio = nullptr,
                             .tempoLimite = tempoLimite,
                             .urlPortal = "https://portal.teste"});
    }

    // Reads the port of the server held at the time of the call. A test that replaces smtp must do
    // so before calling this, or the configuration points at the old port.
    EmailConfig configuracao(bool automatico = false) {
        EmailConfig c;
        c.empresaId = cenario->empresas->obterAtiva()->id;
        c.servidor = "127.0.0.1";
        c.porta = smtp->porta();
        c.seguranca = SegurancaSmtp::starttls;
        c.usuario = ServidorSmtpTeste::kUsuario;
        c.remetenteNome = "Consultoria Ação & Gestão Ltda";
        c.remetenteEmail = "notas@consultoria.com.br";
        c.responderPara = "financeiro@consultoria.com.br";
        // Long enough to take several encoded-words, with accents at the cuts.
        c.assuntoModelo =
            "Nota fiscal de serviço eletrônica nº {numero} — {tomador} — competência {competencia}";
        // The last placeholder is deliberately unknown: it must reach the receiver unchanged
        // instead of being dropped or failing the send.
        c.corpoModelo =
            "Valor: {valor}\nCompetência: {competencia}\nChave: {chave}\nConsulta: {link}\n{desconhecido}";
        c.envioAutomatico = automatico;
        return c;
    }

    std::int64_t emitir() {
        const auto saida = cenario->emissao->emitir(cenario->entrada(tomadorId));
        EXPECT_TRUE(saida.sucesso);
        return *saida.notaId;
    }

    // Counts distinct ids, not copies: two stored messages with the same Message-ID give a set of
    // size 1.
    std::set<std::string> idsRecebidos() {
        std::set<std::string> ids;
        for (const auto& eml : smtp->mensagens()) {
            ids.insert(lerMensagem(eml, documentos() / "anexos")["Message-ID"].get<std::string>());
        }
        return ids;
    }

    // Held by pointer so that a test can swap in a server with another security mode.
    std::unique_ptr<ServidorSmtpTeste> smtp;
    std::int64_t tomadorId = 0;
};

TEST_F(EnvioEmail, EmissaoComEnvioAutomaticoEntregaUmaMensagemComPdfEXml) {
    auto email = servico();
    email.salvarConfiguracao(configuracao(true), std::string(ServidorSmtpTeste::kSenha));
    const auto notaId = emitir();
    // The configuration has to be saved before this call, which returns an empty optional when
    // automatic sending is off.
    const auto envio = email.aoEmitir(notaId);
    ASSERT_TRUE(envio);
    EXPECT_EQ(envio->status, StatusEnvioEmail::enviado) << envio->ultimoErro.value_or("");
    // The test names no recipient, so this address has to come from the data of the scenario.
    EXPECT_EQ(envio->destinatarios, std::vector<std::string>{"financeiro@exemplo.com.br"});

    const auto mensagens = smtp->mensagens();
    ASSERT_EQ(mensagens.size(), 1u);
    const auto anexos = documentos() / "anexos";
    const auto m = lerMensagem(mensagens[0], anexos);
    const Nota nota = cenario->nota(notaId);
    const std::string chave = *nota.chaveAcesso;
    // The expected number is read from the stored XML rather than from the note, so the subject
    // must show the number in the authorised document.
    const auto numero =
        elemento(lerArquivo(documentos() / "notas" / std::to_string(notaId) / "nfse.xml"), "nNFSe");
    ASSERT_TRUE(numero);
    // Turns year-month into month/year: "2025-03" gives "03" from position 5 and "2025" from
    // position 0, joined as "03/2025".
    const std::string competencia = nota.competencia.substr(5, 2) + "/" + nota.competencia.substr(0, 4);
    EXPECT_EQ(m["Subject"], "Nota fiscal de serviço eletrônica nº " + *numero +
                                " — COMERCIO EXEMPLO LTDA — competência " + competencia);
    EXPECT_EQ(m["remetenteNome"], "Consultoria Ação & Gestão Ltda");
    EXPECT_EQ(m["To"], "financeiro@exemplo.com.br");
    EXPECT_EQ(m["Reply-To"], "financeiro@consultoria.com.br");
    EXPECT_EQ(m["Message-ID"], envio->messageId);
    // The currency sign is followed by a non-breaking space. The escape takes exactly four hex
    // digits, so the 1 right after it is already the first digit of the amount.
    EXPECT_EQ(m["corpo"], "Valor: R$\u00a01.500,00\nCompetência: " + competencia + "\nChave: " + chave +
                              "\nConsulta: https://portal.teste/ConsultaPublica/?tpc=1&chave=" + chave +
                              "\n{desconhecido}");
    // Must stop the test on a mismatch: m is const, and indexing a const JSON array past its end
    // is undefined.
    ASSERT_EQ(m["anexos"].size(), 2u);
    EXPECT_EQ(m["anexos"][0]["tipo"], "application/pdf");
    EXPECT_EQ(m["anexos"][1]["tipo"], "application/xml");
    const auto pasta = documentos() / "notas" / std::to_string(notaId);
    // Compares whole file contents, so any change to the bytes between the note's folder and the
    // receiver fails here.
    EXPECT_EQ(lerArquivo(anexos / m["anexos"][0]["nome"].get<std::string>()),
              lerArquivo(pasta / "danfse.pdf"));
    EXPECT_EQ(lerArquivo(anexos / m["anexos"][1]["nome"].get<std::string>()), lerArquivo(pasta / "nfse.xml"));

    // The password went to the secret store only.
    EXPECT_EQ(lerArquivo(cenario->db->arquivo()).find(ServidorSmtpTeste::kSenha), std::string::npos);
    EXPECT_TRUE(email.temSenha(nota.empresaId));
    // Sent once: a later retry pass finds nothing to send.
    EXPECT_TRUE(email.processarPendentes(true).empty());
    EXPECT_EQ(smtp->mensagens().size(), 1u);
}

// The configuration is complete, password included; just the automatic flag differs from the test
// above, so the flag alone explains the empty result.
TEST_F(EnvioEmail, SemEnvioAutomaticoNadaSaiAoEmitir) {
    auto email = servico();
    email.salvarConfiguracao(configuracao(false), std::string(ServidorSmtpTeste::kSenha));
    EXPECT_FALSE(email.aoEmitir(emitir()));
    EXPECT_TRUE(smtp->mensagens().empty());
}

// Each fault of the server, the outbox row after the first attempt and after one retry, and how
// many messages (and distinct Message-IDs) the mailbox holds at the end.
struct CasoFalha {
    // Becomes the suffix of the generated test name, so it must be unique and use just letters,
    // digits or underscores.
    const char* nome;
    nlohmann::json falhas;
    StatusEnvioEmail depoisDaFalha;
    // Searched for inside the error text, so a row needs a telling fragment and not the full
    // message.
    const char* trechoDoErro;
    StatusEnvioEmail depoisDaNovaTentativa;
    // Counts stored copies, so a message accepted twice under one id counts as 2.
    std::size_t mensagens;
};

// Takes SetUp and the helpers from EnvioEmail, so a table row starts with its own server and
// scenario.
class FalhasDoServidor : public EnvioEmail, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(FalhasDoServidor, OutboxNaoPerdeNemDuplicaOEnvio) {
    const auto& caso = GetParam();
    auto email = servico(std::chrono::seconds(2));
    email.salvarConfiguracao(configuracao(), std::string(ServidorSmtpTeste::kSenha));
    const auto notaId = emitir();
    // Programmed just before the first attempt. Rows that end as sent rely on the fault being used
    // up by then, so that the retry meets a healthy server.
    smtp->programarFalhas(caso.falhas);
    // Two recipients share one request, so a successful delivery adds one message to the mailbox,
    // not two.
    const auto pedido =
        email.solicitar(notaId, TipoEnvioEmail::nota, {"cliente@exemplo.com.br", "contabil@exemplo.com.br"});

    const auto primeira = email.processar(pedido.id);
    EXPECT_EQ(primeira.status, caso.depoisDaFalha);
    ASSERT_TRUE(primeira.ultimoErro);
    EXPECT_NE(primeira.ultimoErro->find(caso.trechoDoErro), std::string::npos) << *primeira.ultimoErro;
    EXPECT_EQ(primeira.tentativas, 1);
    if (primeira.status == StatusEnvioEmail::pendente) {
        // Not due yet: the pause after a failure holds it back.
        EXPECT_GT(primeira.proximaTentativa, primeira.criadoEm);
        EXPECT_TRUE(email.processarPendentes(false).empty());
    }

    // Passing true ignores the pause after a failure; the call with false just above found nothing
    // due for the same row.
    const auto novas = email.processarPendentes(true);
    // Reads the row back through a new repository, so the checks below see what was stored and not
    // what a call returned.
    const auto final = *EmailEnvioRepo(cenario->db).obter(pedido.id);
    EXPECT_EQ(final.status, caso.depoisDaNovaTentativa) << final.ultimoErro.value_or("");
    EXPECT_EQ(final.messageId, pedido.messageId);
    EXPECT_EQ(smtp->mensagens().size(), caso.mensagens);
    const auto ids = idsRecebidos();
    // Zero is allowed because a refused recipient leaves the mailbox empty.
    EXPECT_LE(ids.size(), 1u);
    if (!ids.empty()) {
        EXPECT_EQ(*ids.begin(), pedido.messageId);
    }
}

// The table separates passing faults from a final one. A refused login, a dropped connection or a
// timeout leaves the row pending and the retry sends it; a refused recipient is marked failed at
// once and the retry leaves it so. The nested braces of the slow case build an array holding one
// object, [{"lento": 8}], while the other rows hold a plain string.
INSTANTIATE_TEST_SUITE_P(
    Tabela, FalhasDoServidor,
    ::testing::Values(CasoFalha{"loginRecusado",
                                {"recusarLogin"},
                                StatusEnvioEmail::pendente,
                                "autenticação",
                                StatusEnvioEmail::enviado,
                                1},
                      CasoFalha{"destinatarioRecusado",
                                {"recusarDestinatario"},
                                StatusEnvioEmail::falhou,
                                "destinatário",
                                StatusEnvioEmail::falhou,
                                0},
                      CasoFalha{"conexaoCaiNoMeioDoData",
                                {"soltarNoData"},
                                StatusEnvioEmail::pendente,
                                "caiu",
                                StatusEnvioEmail::enviado,
                                1},
                      // The server kept the message but its answer was lost: the retry carries the same
                      // Message-ID, so the receiver sees one message (stored twice under one id).
                      CasoFalha{"aceitaESoltaAntesDeResponder",
                                {"aceitarESoltar"},
                                StatusEnvioEmail::pendente,
                                "caiu",
                                StatusEnvioEmail::enviado,
                                2},
                      CasoFalha{"servidorLento",
                                {{{"lento", 8}}},
                                StatusEnvioEmail::pendente,
                                "tempo limite",
                                StatusEnvioEmail::enviado,
                                1}),
    [](const auto& info) { return std::string(info.param.nome); });

// Two threads with separate service objects stand in for the two processes. Which one sends is not
// fixed, so their return values are ignored and the stored row and the mailbox decide.
TEST_F(EnvioEmail, DoisProcessosNoMesmoEnvioMandamUmaMensagem) {
    auto email = servico();
    email.salvarConfiguracao(configuracao(), std::string(ServidorSmtpTeste::kSenha));
    const auto pedido = email.solicitar(emitir(), TipoEnvioEmail::nota, {"cliente@exemplo.com.br"});
    auto outro = servico();
    // The async policy is required: the default one may postpone the work until get(), and the two
    // attempts would then run one after the other.
    auto a = std::async(std::launch::async, [&] { return email.processar(pedido.id); });
    auto b = std::async(std::launch::async, [&] { return outro.processar(pedido.id); });
    a.get();
    b.get();
    EXPECT_EQ(EmailEnvioRepo(cenario->db).obter(pedido.id)->status, StatusEnvioEmail::enviado);
    EXPECT_EQ(smtp->mensagens().size(), 1u);
}

TEST_F(EnvioEmail, TesteDaConfiguracaoDizOQueFalhou) {
    auto email = servico();
    const auto empresaId = cenario->empresas->obterAtiva()->id;
    // Saves the configuration again on each call, so a wrong password from one case does not leak
    // into the next. An empty string means the test message was sent; an exception other than
    // SmtpException escapes and fails the test.
    const auto falhaDoTeste = [&](const EmailConfig& c, const std::string& senha) -> std::string {
        email.salvarConfiguracao(c, senha);
        try {
            email.testar(empresaId);
        } catch (const SmtpException& erro) {
            return erro.message();
        }
        return "";
    };
    EXPECT_EQ(falhaDoTeste(configuracao(), ServidorSmtpTeste::kSenha), "");
    EXPECT_EQ(smtp->mensagens().size(), 1u);

    EXPECT_EQ(falhaDoTeste(configuracao(), "errada"),
              "O servidor de e-mail recusou o usuário ou a senha (autenticação falhou).");
    smtp->programarFalhas({"recusarRemetente"});
    EXPECT_EQ(falhaDoTeste(configuracao(), ServidorSmtpTeste::kSenha),
              "O servidor de e-mail recusou o remetente (código 550).");
    auto fechada = configuracao();
    // Nothing is expected to listen on port 1, so the failure comes from connecting, before any
    // TLS or login.
    fechada.porta = 1;
    EXPECT_EQ(falhaDoTeste(fechada, ServidorSmtpTeste::kSenha),
              "Não foi possível conectar ao servidor de e-mail. Confira o servidor, a porta e a internet.");
    // Implicit TLS against a server that speaks plain SMTP first.
    auto tls = configuracao();
    tls.seguranca = SegurancaSmtp::tls;
    EXPECT_NE(falhaDoTeste(tls, ServidorSmtpTeste::kSenha).find("conexão segura"), std::string::npos);
    // A server certificate from a CA the machine does not trust.
    ::setenv("QUENORA_EXTRA_CA_FILE", "", 1);
    // Comes last because the cases before it need the test CA to be trusted; the password is
    // right, so the certificate is what fails.
    EXPECT_EQ(falhaDoTeste(configuracao(), ServidorSmtpTeste::kSenha),
              "O certificado do servidor de e-mail não é confiável ou não corresponde ao nome do servidor.");
    // Still the one message from the first case: none of the failed attempts reached the mailbox.
    EXPECT_EQ(smtp->mensagens().size(), 1u);
}

TEST_F(EnvioEmail, ServidorComTlsImplicito) {
    // The new server is up before the old one is destroyed, and it must be in place before
    // configuracao() reads the port.
    smtp = std::make_unique<ServidorSmtpTeste>("tls");
    auto email = servico();
    auto c = configuracao();
    c.seguranca = SegurancaSmtp::tls;
    email.salvarConfiguracao(c, std::string(ServidorSmtpTeste::kSenha));
    const auto pedido = email.solicitar(emitir(), TipoEnvioEmail::nota, {"cliente@exemplo.com.br"});
    EXPECT_EQ(email.processar(pedido.id).status, StatusEnvioEmail::enviado);
    EXPECT_EQ(smtp->mensagens().size(), 1u);
}

TEST(Destinatarios, ListaDigitadaViraEnderecosConferidos) {
    // Semicolons, commas and line breaks may surround entries, blanks are trimmed and a repeated
    // address keeps its first place, so three typed entries become two.
    EXPECT_EQ(email::lerDestinatarios(" a@b.com.br; c@d.com,\na@b.com.br "),
              (std::vector<std::string>{"a@b.com.br", "c@d.com"}));
    // Covers nothing typed, separators alone, a missing at sign, a domain without a dot, a line
    // break inside an entry that would start a new header, and angle brackets or quotes.
    for (const char* invalida :
         {"", "  ;, ", "semarroba.com", "a@b", "a@b.com\r\nBcc: x@y.com", "<a@b.com>", "a\"x\"@b.com"}) {
        EXPECT_THROW(email::lerDestinatarios(invalida), ValidationException) << invalida;
    }
}

TEST(CabecalhoEmail, AsciiFicaComoEstaEOResteViraPalavrasCodificadas) {
    EXPECT_EQ(email::codificarCabecalho("NFS-e 123"), "NFS-e 123");
    // CR and LF each become a space, hence the two spaces: the text stays on one header line and
    // cannot add a Bcc.
    EXPECT_EQ(email::codificarCabecalho("linha\r\nBcc: x@y.com"), "linha  Bcc: x@y.com");
    // The word has 4 characters but 6 bytes in UTF-8, which Base64 turns into 8 characters without
    // padding.
    EXPECT_EQ(email::codificarCabecalho("Ação"), "=?UTF-8?B?QcOnw6Nv?=");
    // The display name is put in quotes, and quotes inside it are escaped with a backslash.
    EXPECT_EQ(email::enderecoComNome("Silva \"Jr\"", "a@b.com"), "\"Silva \\\"Jr\\\"\" <a@b.com>");
}

}  // namespace
}  // namespace quenora::teste
