// From a shell, as a person would: configure the company's mail (the password into a real
// keyring), issue with automatic sending on against sefin-sandbox and find the note in the test
// SMTP server's mailbox; then send again by hand, send the cancellation, and test the settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ambiente_teste.h"
#include "support/sandbox_fixture.h"
#include "support/smtp_teste.h"

namespace quenora::teste {
namespace {

class EmailPelaLinhaDeComando : public TesteComDocumentos {
  protected:
    // The base fixture goes first and the sandbox is put into the settings before a test starts a
    // CLI process. The mail server needs no such step: its port is passed to the CLI by the test.
    void SetUp() override {
        TesteComDocumentos::SetUp();
        sandbox = std::make_unique<SandboxSefin>();
        sandbox->apontarConfiguracoes();
        smtp = std::make_unique<ServidorSmtpTeste>();
    }
    // Takes things down in the reverse order of SetUp, so both servers are gone before the base
    // fixture cleans up.
    void TearDown() override {
        smtp.reset();
        sandbox.reset();
        TesteComDocumentos::TearDown();
    }

    // The prefix is placed before the program in the shell line, so VAR=value reaches that single
    // process and does not leak into later commands. It must end with a space.
    ResultadoComando cli(const std::string& argumentos, const std::string& prefixo = "") {
        return executar(prefixo + aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. If
    // the output is not JSON, parse throws and the test fails there.
    nlohmann::json json(const std::string& argumentos, const std::string& prefixo = "") {
        const auto r = cli(argumentos, prefixo);
        EXPECT_EQ(r.codigo, 0) << argumentos << "\n" << r.erro;
        return nlohmann::json::parse(r.saida);
    }

    std::unique_ptr<SandboxSefin> sandbox;
    std::unique_ptr<ServidorSmtpTeste> smtp;
};

// The steps depend on one another: the commands refer to company, customer, service and note as 1.
// The mailbox count is followed through the test: 1 after the settings test, 2 after the issue,
// then one more for the manual send and one for the cancellation, 4 in the end.
TEST_F(EmailPelaLinhaDeComando, EmiteComEnvioAutomaticoReenviaEEnviaOCancelamento) {
    const auto& pki = PkiTeste::compartilhada();
    json(
        "empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE LTDA' --codigo-municipio-ibge "
        "4205407 "
        "--email contato@empresateste.com.br --opcao-simples-nacional 3 --regime-apuracao-sn 1");
    ASSERT_EQ(cli("certificado importar --empresa 1 --arquivo " + aspas((pki / "a1-rc2.pfx").string()),
                  "QUENORA_CERT_SENHA=" + aspas(pki.senha()) + " ")
                  .codigo,
              0);
    json(
        "tomador criar --documento 11444777000161 --nome 'COMÉRCIO EXEMPLO LTDA' --logradouro 'AVENIDA "
        "PAULISTA' "
        "--numero 1000 --bairro 'BELA VISTA' --codigo-municipio-ibge 3550308 --cep 01310100 --uf SP "
        "--email financeiro@comercio.com.br");
    json(
        "servico criar --descricao 'Desenvolvimento de sistema sob encomenda' --codigo-nbs 115021000 "
        "--codigo-tributacao-nacional-iss 010101 --valor-padrao-centavos 150000");
    // The port comes from the running test server, and the password goes through the environment
    // so that it is not among the command's arguments.
    const auto config =
        json("email configurar --servidor 127.0.0.1 --porta " + std::to_string(smtp->porta()) +
                 " --usuario quenora --remetente-nome 'Empresa Teste' --remetente-email "
                 "notas@empresateste.com.br --automatico true",
             std::string("QUENORA_SMTP_SENHA=") + ServidorSmtpTeste::kSenha + " ");
    EXPECT_EQ(config["senhaGravada"], true);
    // Showing the settings must not reveal the password, so the whole JSON is searched for it and
    // not just one field.
    EXPECT_EQ(json("email mostrar").dump().find(ServidorSmtpTeste::kSenha), std::string::npos);
    // This test sends a real message, which takes index 0 of the mailbox. The mail of the issued
    // note is therefore at index 1.
    EXPECT_EQ(json("email testar")["sucesso"], true);
    ASSERT_EQ(smtp->mensagens().size(), 1u);

    const auto emitida = json("emitir --tomador 1 --servico 1");
    ASSERT_EQ(emitida["sucesso"], true) << emitida.dump();
    EXPECT_EQ(emitida["email"]["status"], "enviado") << emitida.dump();
    auto mensagens = smtp->mensagens();
    ASSERT_EQ(mensagens.size(), 2u);
    const auto anexos = documentos() / "anexos";
    const auto m = lerMensagem(mensagens[1], anexos);
    const std::string chave = emitida["chaveAcesso"];
    const std::string numero = emitida["numeroNfse"];
    EXPECT_EQ(m["Subject"], "NFS-e nº " + numero + " — COMÉRCIO EXEMPLO LTDA");
    EXPECT_EQ(m["To"], "financeiro@comercio.com.br");
    EXPECT_EQ(m["Message-ID"], emitida["email"]["messageId"]);
    const std::string corpo = m["corpo"];
    // The space between R$ and the amount is a non-breaking one (U+00A0), so a search with an
    // ordinary space would not match. The amount is the service's default, 150000 centavos.
    EXPECT_NE(corpo.find("R$\u00a01.500,00"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find("Chave de acesso: " + chave), std::string::npos) << corpo;
    EXPECT_NE(corpo.find("/ConsultaPublica/?tpc=1&chave=" + chave), std::string::npos) << corpo;
    ASSERT_EQ(m["anexos"].size(), 2u);
    const auto pasta = documentos() / "notas" / "1";
    // The attachments have a fixed order, the PDF first and the XML second, and must equal the
    // files stored for note 1 byte for byte.
    EXPECT_EQ(lerArquivo(anexos / m["anexos"][0]["nome"].get<std::string>()),
              lerArquivo(pasta / "danfse.pdf"));
    EXPECT_EQ(lerArquivo(anexos / m["anexos"][1]["nome"].get<std::string>()), lerArquivo(pasta / "nfse.xml"));

    // By hand, to several addresses; a bad address is refused before anything is recorded.
    const auto invalido = cli("nota enviar --nota 1 --para 'a@b.com.br, nada'");
    EXPECT_EQ(invalido.codigo, 1);
    EXPECT_EQ(invalido.erro, "E-mail inválido: nada.\n");
    // Two recipients still make one message in the mailbox.
    const auto manual = json("nota enviar --nota 1 --para 'a@b.com.br, c@d.com.br'");
    EXPECT_EQ(manual["status"], "enviado");
    EXPECT_EQ(manual["destinatarios"], nlohmann::json::array({"a@b.com.br", "c@d.com.br"}));

    ASSERT_EQ(
        cli("cancelar --nota 1 --motivo 'Serviço não prestado por desistência' --motivo-codigo 2").codigo, 0);
    // The cancellation mail is asked for explicitly. With automatic sending on, cancelling sent
    // nothing by itself, or the count below would be 5.
    const auto cancelamento = json("nota enviar --nota 1 --cancelamento");
    EXPECT_EQ(cancelamento["status"], "enviado");
    // The earlier variable is a copy taken before the last two sends, so the mailbox has to be
    // read again.
    mensagens = smtp->mensagens();
    ASSERT_EQ(mensagens.size(), 4u);
    // A folder of its own keeps these attachments apart from those of the first message.
    const auto c = lerMensagem(mensagens[3], documentos() / "anexos_cancelamento");
    EXPECT_EQ(c["Subject"], "Cancelamento: NFS-e nº " + numero + " — COMÉRCIO EXEMPLO LTDA");
    ASSERT_EQ(c["anexos"].size(), 3u);
    EXPECT_EQ(lerArquivo(documentos() / "anexos_cancelamento" / c["anexos"][0]["nome"].get<std::string>()),
              lerArquivo(pasta / "evento_cancelamento.xml"));

    // Settings that fail say so in Portuguese.
    json("email configurar", "QUENORA_SMTP_SENHA=errada ");
    const auto recusado = cli("email testar");
    EXPECT_EQ(recusado.codigo, 1);
    EXPECT_EQ(recusado.erro, "O servidor de e-mail recusou o usuário ou a senha (autenticação falhou).\n");
}

}  // namespace
}  // namespace quenora::teste
