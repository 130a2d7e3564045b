// The secure store against a real Secret Service (gnome-keyring in a private D-Bus session,
// see com-keyring.sh), and with none at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "pki_teste.h"
#include "platform/libsecret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"

namespace quenora {
namespace {

using teste::PkiDeTeste;

// Turns an optional secret into text that can be compared and printed. An absent one gives a
// marker, so a failed comparison shows that the entry was missing and does not read an empty
// optional.
std::string texto(const std::optional<Segredo>& valor) {
    return valor ? std::string(valor->texto()) : "<ausente>";
}

TEST(LibsecretStore, gravaLeSubstituiEApagaNoChaveiro) {
    LibsecretStore store;
    // The keyring may outlive this process, so the process id keeps the key from meeting an entry
    // left by another run.
    const std::string chave = "teste_integracao_" + std::to_string(::getpid());
    // Reading a key that does not exist gives no value and does not throw.
    EXPECT_FALSE(store.ler(chave).has_value());
    store.apagar(chave);  // absent: not an error

    // A value of 12000 bytes replaces the short one under the same key and must come back whole.
    // The short one has accents, which checks that UTF-8 text survives the round trip.
    const std::string grande(12000, 'Q');
    store.gravar(chave, "senha com acentuação çãé");
    EXPECT_EQ(texto(store.ler(chave)), "senha com acentuação çãé");
    store.gravar(chave, grande);
    EXPECT_EQ(texto(store.ler(chave)), grande);
    // The lookup is by exact key: a longer key that starts with the stored one finds nothing.
    EXPECT_FALSE(store.ler(chave + "_outra").has_value());

    // Also cleans up. The checks above are not fatal, so a failed comparison still reaches this
    // line and leaves no entry behind.
    store.apagar(chave);
    EXPECT_FALSE(store.ler(chave).has_value());
}

// Adds nothing to the base fixture. It gives the test its suite name and the documents folder
// where the database is created.
class CertificadoNoChaveiro : public teste::TesteComDocumentos {};

TEST_F(CertificadoNoChaveiro, importaLeExtraiERemove) {
    const auto& pki = PkiDeTeste::instancia();
    auto db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
    // The insert returns the row id, which ties the metadata and the stored secrets to this
    // company.
    const auto empresa = db->insert(
        db->empresas(),
        EmpresasCompanion::insert("11222333000181", "EMPRESA TESTE", "4205407", "a@b.com.br").valores());
    auto metadados = std::make_shared<CertificadoMetaRepo>(db);
    // The two services share the metadata repository but have separate stores, so the secrets can
    // reach the second one only through the keyring.
    CertificadoService servico(metadados, std::make_shared<LibsecretStore>());

    servico.importar(pki.bytes("a1-rc2.pfx"), "11222333000181", empresa, pki.senha());
    // A second service (another process would do the same) reads what the first stored.
    CertificadoService outro(metadados, std::make_shared<LibsecretStore>());
    const auto bytes = outro.obterBytes(empresa);
    ASSERT_TRUE(bytes.has_value());
    // The file must come back byte for byte as imported, not converted or packed again.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->bytes().begin(), bytes->bytes().end()),
              pki.bytes("a1-rc2.pfx"));
    EXPECT_EQ(texto(outro.obterSenha(empresa)), pki.senha());
    // Needs the stored file and its password together, so it fails if either was stored wrongly.
    EXPECT_FALSE(outro.extrairKeyMaterial(empresa).certificateDer.empty());

    // Removed through one service and checked through the other, which shows that the first keeps
    // no copy of its own. The file, the password and the metadata row must all be gone.
    outro.remover(empresa);
    EXPECT_FALSE(servico.obterBytes(empresa).has_value());
    EXPECT_FALSE(servico.obterSenha(empresa).has_value());
    EXPECT_FALSE(metadados->obterPorEmpresa(empresa).has_value());
}

// quenora-cli end to end: the password arrives on stdin or in QUENORA_CERT_SENHA and shows
// up nowhere in the output; the signature made with the stored key verifies with xmlsec1.
class CliCertificado : public teste::TesteComDocumentos {
  protected:
    // The prefix may be a variable assignment or a command piped into the CLI, such as printf
    // '...' | , so the same helper covers both ways of giving the password.
    teste::ResultadoComando cli(const std::string& argumentos, const std::string& prefixo = "") {
        return teste::executar(prefixo + teste::aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }
};

// The steps build on one another: a failed import, a good one, a second that takes its place, a
// signature and then the removal. Company 1 is the one created on the next line.
TEST_F(CliCertificado, importarEstadoAssinarRemover) {
    const auto& pki = PkiDeTeste::instancia();
    ASSERT_EQ(cli("empresa criar --cnpj 11222333000181 --razao-social 'EMPRESA TESTE' "
                  "--codigo-municipio-ibge 4205407 --email a@b.com.br")
                  .codigo,
              0);
    const auto arquivo = teste::aspas((pki / "a1-aes.pfx").string());

    // The doubled backslash leaves \n for printf to turn into a line end, so the wrong password
    // arrives as one line on stdin.
    const auto errada = cli("certificado importar --empresa 1 --arquivo " + arquivo, "printf 'errada\\n' | ");
    EXPECT_EQ(errada.codigo, 1);
    EXPECT_NE(errada.erro.find("Falha ao ler o PKCS#12."), std::string::npos) << errada.erro;

    // The password is an argument to %s and not part of the format, so a percent sign or a
    // backslash in it would be passed on unchanged.
    const auto importado = cli("certificado importar --empresa 1 --arquivo " + arquivo,
                               "printf '%s\\n' " + teste::aspas(pki.senha()) + " | ");
    ASSERT_EQ(importado.codigo, 0) << importado.erro;
    const auto json = nlohmann::json::parse(importado.saida);
    EXPECT_EQ(json["subjectCn"], "EMPRESA TESTE LTDA:11222333000181");
    EXPECT_EQ(json["estado"], "valido");
    EXPECT_EQ(json["storageKey"], "empresa_1");
    // Both streams are searched, because a password in an error text would be just as exposed as
    // one in the JSON.
    for (const auto* saida : {&importado.saida, &importado.erro}) {
        EXPECT_EQ(saida->find(pki.senha()), std::string::npos) << "a senha apareceu na saída";
    }

    // Imports over the first certificate without removing it. The state below changes from valido
    // to expiraEmBreve, so the new one took its place, and a certificate close to expiry may still
    // issue.
    const auto porAmbiente =
        cli("certificado importar --empresa 1 --arquivo " + teste::aspas((pki / "a1-expirando.pfx").string()),
            "QUENORA_CERT_SENHA=" + teste::aspas(pki.senha()) + " ");
    ASSERT_EQ(porAmbiente.codigo, 0) << porAmbiente.erro;
    const auto estado = nlohmann::json::parse(cli("certificado estado --empresa 1").saida);
    EXPECT_EQ(estado["estado"], "expiraEmBreve");
    EXPECT_EQ(estado["podeEmitir"], true);

    const auto dps = documentos() / "dps.xml";
    // The empty tribFed matters: canonical XML writes it as a start and an end tag, so a digest
    // taken over the short form would not verify.
    teste::gravarArquivo(
        dps,
        R"(<?xml version="1.0" encoding="UTF-8"?><DPS versao="1.01" xmlns="http://www.sped.fazenda.gov.br/nfse">)"
        R"(<infDPS Id="DPS420540721122233300018100001000000000000057"><tpAmb>2</tpAmb><tribFed/></infDPS></DPS>)");
    const auto assinado = cli("assinar dps --empresa 1 " + teste::aspas(dps.string()));
    ASSERT_EQ(assinado.codigo, 0) << assinado.erro;
    // Saved exactly as printed, because a byte changed inside the signed element would break the
    // digest.
    teste::gravarArquivo(documentos() / "assinado.xml", assinado.saida);
    // The id-attr option tells xmlsec1 that Id on infDPS is an XML ID; without a DTD it could not
    // resolve the reference to it. The insecure option skips the check of the certificate chain,
    // so the test certificate need not be trusted by the system.
    const auto xmlsec = teste::executar(
        "xmlsec1 --verify --insecure --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infDPS " +
        teste::aspas((documentos() / "assinado.xml").string()));
    EXPECT_EQ(xmlsec.codigo, 0) << xmlsec.erro << assinado.saida;
    // The program's own verifier must agree with xmlsec1 on the same text.
    EXPECT_TRUE(XmlSigner::verificar(assinado.saida).valida);

    ASSERT_EQ(cli("certificado remover --empresa 1").codigo, 0);
    // After the removal the state command still answers with JSON and reports ausente.
    EXPECT_EQ(nlohmann::json::parse(cli("certificado estado --empresa 1").saida)["estado"], "ausente");
    // The same DPS was signed a moment ago, so what makes it fail now is the missing certificate.
    const auto semCertificado = cli("assinar dps --empresa 1 " + teste::aspas(dps.string()));
    EXPECT_EQ(semCertificado.codigo, 1);
    EXPECT_NE(semCertificado.erro.find("Certificado não encontrado no armazenamento seguro."),
              std::string::npos);
}

// No Secret Service on the bus (ctest runs this alone, without the keyring session): every
// operation fails with the message, and nothing falls back to a file.
TEST(SemSecretService, todaOperacaoFalhaComArmazenamentoIndisponivel) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenora-sem-bus", 1);
    ::unsetenv("DISPLAY");
    // Created after the variables are changed. GLib shares one session bus connection per process,
    // so one opened earlier to a live bus could still be used here.
    LibsecretStore store;
    // The lambdas have different types, and wrapping them in std::function lets one list hold
    // them.
    for (const auto& operacao : {std::function<void()>([&] { store.gravar("k", "v"); }),
                                 std::function<void()>([&] { store.ler("k"); }),
                                 std::function<void()>([&] { store.apagar("k"); })}) {
        try {
            operacao();
            // Does not stop the test, so the remaining operations are still tried. An exception of
            // another type is not caught here and fails the test.
            ADD_FAILURE() << "operação sem Secret Service não falhou";
        } catch (const SecureStorageException& erro) {
            // GLib's own text is the detail only.
            EXPECT_EQ(erro.message(), LibsecretStore::kMensagemIndisponivel);
            EXPECT_TRUE(erro.detail().has_value());
        }
    }
}

}  // namespace
}  // namespace quenora
