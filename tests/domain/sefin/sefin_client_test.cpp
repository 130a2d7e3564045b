/*
 * Checks how SefinClient picks its address, refuses plain HTTP, presents the company's certificate
 * and is reconfigured. Addresses come from environment variables, so tests replace them for a
 * limited scope or let the fixture point them at a local sandbox. A client is configured with
 * environment, certificate, company and password before SefinService sends anything through it.
 * The sandbox records the requests that reach it, with the client certificate, Host header and
 * remote port, and those records are the evidence for most TLS and connection tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "contexto_sefin.h"
#include "core/errors/app_exception.h"
#include "services/cnpj/cnpj_ws_client.h"
#include "services/sefin/sefin_service.h"
#include "services/sincronizacao/adn_client.h"

namespace quenora::teste {
namespace {

// Sets an environment variable for the lifetime of the object, then puts back the earlier value or
// removes the variable if it had none. The environment belongs to the whole process, so a leftover
// value would reach later tests.
class VariavelDeAmbiente {
  public:
    VariavelDeAmbiente(const char* nome, const std::string& valor) : _nome(nome) {
        if (const char* anterior = std::getenv(nome)) {
            // Copied into a string because the pointer from getenv may stop being valid once
            // setenv runs.
            _anterior = anterior;
        }
        ::setenv(nome, valor.c_str(), 1);
    }
    ~VariavelDeAmbiente() {
        if (_anterior) {
            ::setenv(_nome, _anterior->c_str(), 1);
        } else {
            ::unsetenv(_nome);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* _nome;
    std::optional<std::string> _anterior;
};

TEST(SefinClientUrl, SomenteAmbienteUmEhProducao) {
    VariavelDeAmbiente producao("QUENORA_SEFIN_URL_PRODUCAO", "https://producao.exemplo/SefinNacional");
    VariavelDeAmbiente restrita("QUENORA_SEFIN_URL_HOMOLOGACAO", "https://restrita.exemplo/SefinNacional");
    EXPECT_EQ(SefinClient::urlBase(1), "https://producao.exemplo/SefinNacional");
    // Any value other than 1 leads to the restricted address, so an unexpected environment number
    // cannot reach production.
    for (int ambiente : {2, 0, 3, -1}) {
        EXPECT_EQ(SefinClient::urlBase(ambiente), "https://restrita.exemplo/SefinNacional") << ambiente;
    }
}

// Both variables are removed first because a value in either would replace the default being
// checked.
TEST(SefinClientUrl, PadroesTerminamEmSefinNacional) {
    ::unsetenv("QUENORA_SEFIN_URL_PRODUCAO");
    ::unsetenv("QUENORA_SEFIN_URL_HOMOLOGACAO");
    EXPECT_EQ(SefinClient::urlBase(1), "https://sefin.nfse.gov.br/SefinNacional");
    EXPECT_EQ(SefinClient::urlBase(2), "https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
}

TEST(SefinClientUrl, SoEnderecosHttps) {
    // The scheme is matched without regard to case.
    for (const char* url : {"https://sefin.nfse.gov.br/SefinNacional", "HTTPS://127.0.0.1:8443/x"}) {
        EXPECT_NO_THROW(exigirHttps(url)) << url;
    }
    for (const char* url : {"http://sefin.nfse.gov.br/SefinNacional", "HTTP://127.0.0.1/x", "", "https://",
                            "https:/x", "ftp://x", " https://x"}) {
        EXPECT_THROW(exigirHttps(url), NetworkException) << url;
    }
}

// An http:// address in a setting is refused before anything is sent: the signed documents and the
// client certificate never travel in clear. The same for the ADN and the CNPJ lookup.
class EnderecoSemTls : public ComSandbox {};

TEST_F(EnderecoSemTls, ApiAdnECnpjRecusamHttp) {
    const auto& pki = PkiTeste::compartilhada();
    const auto emClaro = [](const char* variavel) {
        std::string url = std::getenv(variavel);
        return "http://" + url.substr(url.find("://") + 3);
    };
    {
        // The plain address is computed from the current value before the constructor overwrites
        // it. The enclosing block restores the variable ahead of the next check.
        VariavelDeAmbiente api("QUENORA_SEFIN_URL_HOMOLOGACAO", emClaro("QUENORA_SEFIN_URL_HOMOLOGACAO"));
        try {
            // The refusal comes from configurar itself, before there is a client able to send
            // anything.
            client->configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
            ADD_FAILURE() << "configurou um endereço http";
        } catch (const NetworkException& erro) {
            EXPECT_NE(erro.message().find("não usa HTTPS"), std::string::npos) << erro.message();
            EXPECT_NE(erro.message().find("http://127.0.0.1"), std::string::npos) << erro.message();
        }
    }
    {
        VariavelDeAmbiente adn("QUENORA_ADN_URL_HOMOLOGACAO", emClaro("QUENORA_ADN_URL_HOMOLOGACAO"));
        AdnClient adnClient(nullptr, temposDeTeste());
        EXPECT_THROW(adnClient.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha()), NetworkException);
    }
    {
        VariavelDeAmbiente cnpj("QUENORA_CNPJ_WS_URL", emClaro("QUENORA_CNPJ_WS_URL"));
        // This client has no separate configuration step, so its constructor does the checking.
        EXPECT_THROW(CnpjWsClient{temposDeTeste()}, NetworkException);
    }
    EXPECT_EQ(sandbox->requisicoes().size(), 0u) << sandbox->requisicoes().dump();
}

TEST(SefinClientCertPreview, OitoBytesEmHexMinusculoComTamanho) {
    const std::vector<std::uint8_t> longo = {0x30, 0x82, 0x0a, 0x1b, 0x02, 0x01, 0x03, 0x30, 0xff, 0xee};
    const std::vector<std::uint8_t> curto = {0x01, 0xab};
    EXPECT_EQ(SefinClient::_certPreview({}), "vazio");
    // Only the first eight bytes are shown, so ff and ee are left out, while the count still gives
    // all ten. The dots appear even when nothing was cut, as the two-byte case shows.
    EXPECT_EQ(SefinClient::_certPreview(longo), "0x30 82 0a 1b 02 01 03 30...(10 bytes)");
    EXPECT_EQ(SefinClient::_certPreview(curto), "0x01 ab...(2 bytes)");
}

// The client answers "configured" only for the company, environment and certificate it was
// built with, so switching to production or importing a renewed certificate reconfigures it.
TEST(SefinClientConfiguracao, ConfiguradoSoParaEmpresaAmbienteECertificado) {
    const auto& pki = PkiTeste::compartilhada();
    const auto tresDes = pki.bytes("a1-3des.pfx");
    const auto aes = pki.bytes("a1-aes.pfx");
    SefinClient client(nullptr, temposDeTeste());
    // Mind the argument order: this takes company, environment, certificate, while configurar
    // takes environment, certificate, company, password. Swapping the two integers would compile.
    EXPECT_FALSE(client.estaConfiguradoPara(3, 2, tresDes));
    EXPECT_EQ(client.httpClient(), nullptr);

    client.configurar(2, tresDes, 3, pki.senha());
    EXPECT_TRUE(client.estaConfiguradoPara(3, 2, tresDes));
    // Each of these checks changes one of the three values and keeps the other two, so a client
    // that ignored any of them would be caught.
    EXPECT_FALSE(client.estaConfiguradoPara(4, 2, tresDes));
    EXPECT_FALSE(client.estaConfiguradoPara(3, 1, tresDes));
    EXPECT_FALSE(client.estaConfiguradoPara(3, 2, aes));
    EXPECT_NE(client.httpClient(), nullptr);
}

TEST(SefinClientConfiguracao, SenhaErradaFalhaEMantemOClienteAnterior) {
    const auto& pki = PkiTeste::compartilhada();
    const auto tresDes = pki.bytes("a1-3des.pfx");
    const auto aes = pki.bytes("a1-aes.pfx");
    SefinClient client(nullptr, temposDeTeste());
    client.configurar(2, tresDes, 3, pki.senha());
    const auto anterior = client.httpClient();

    // Configuration takes effect entirely or not at all: after a wrong password, or bytes that are
    // no PKCS#12 file, the old HTTP client and the company it answers for stay in place.
    EXPECT_THROW(client.configurar(2, aes, 4, "senha errada"), CertificateException);
    EXPECT_THROW(client.configurar(2, std::vector<std::uint8_t>{1, 2, 3}, 4, pki.senha()),
                 CertificateException);
    EXPECT_EQ(client.httpClient(), anterior);
    EXPECT_TRUE(client.estaConfiguradoPara(3, 2, tresDes));
    EXPECT_FALSE(client.estaConfiguradoPara(4, 2, aes));
}

class TlsMutuo : public ComSandbox, public ::testing::WithParamInterface<const char*> {};

TEST_P(TlsMutuo, CadaCifraDoPkcs12ApresentaOCertificadoDoTitular) {
    configurarTitular(GetParam());
    SefinService service(client, nullptr);
    // No such DPS exists in the sandbox, and that is an empty result rather than an error. The
    // query only serves to complete a handshake whose certificate can be inspected below.
    EXPECT_EQ(service.consultarDps("DPS420540721122233300018100001000000000000001"), std::nullopt);

    const auto requisicao = sandbox->ultimaRequisicao();
    EXPECT_EQ(requisicao["caminho"], "/SefinNacional/dps/DPS420540721122233300018100001000000000000001");
    EXPECT_NE(requisicao["certificadoCliente"]["assunto"].get<std::string>().find(PkiTeste::cnpj()),
              std::string::npos);
}

// Runs the same test once for each certificate file, whose name reaches configurarTitular through
// GetParam.
INSTANTIATE_TEST_SUITE_P(Pkcs12, TlsMutuo, ::testing::Values("a1-3des.pfx", "a1-rc2.pfx", "a1-aes.pfx"));

using SefinClientTls = ComSandbox;

TEST_F(SefinClientTls, ClienteSemCertificadoEhRecusadoNoHandshake) {
    ConfiguracaoHttp semCertificado;
    semCertificado.urlBase = sandbox->urlSefin();
    // The client trusts the sandbox's certificate, so the failure can only come from the
    // certificate it does not present.
    semCertificado.pemsConfiaveis = lerArquivo(PkiTeste::compartilhada() / "ac-raiz.pem");
    semCertificado.tempos = temposDeTeste();
    HttpClient cliente(std::move(semCertificado));
    RequisicaoHttp requisicao;
    requisicao.caminho = "/dps/DPS420540721122233300018100001000000000000001";
    try {
        cliente.enviar(requisicao);
        FAIL() << "o sandbox aceitou um cliente sem certificado";
    } catch (const HttpException& erro) {
        // The refusal is named when its alert is read; the server may reset the connection first.
        if (erro.tipo() != FalhaHttp::conexao) {
            EXPECT_EQ(erro.causaTls(), CausaTls::clienteRecusado) << erro.what();
        }
        // The connection fails before any HTTP answer exists, whichever of the two errors is seen.
        EXPECT_FALSE(erro.resposta().has_value());
    }
}

TEST_F(SefinClientTls, CertificadoDeOutraAcRecusadoPeloServidorEhNomeado) {
    const auto pasta = documentos();
    // Makes a self-signed certificate carrying a CNPJ in its subject, so what sets it apart is the
    // issuer. Error output is merged into the normal output so that a failing openssl shows up in
    // the assertion below.
    const auto gerar =
        executar("cd " + aspas(pasta.string()) +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
                 " -subj '/CN=INTRUSO LTDA:11222333000181' 2>&1"
                 " && openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:x -out intruso.pfx 2>&1");
    ASSERT_EQ(gerar.codigo, 0) << gerar.saida;
    const std::string conteudo = lerArquivo(pasta / "intruso.pfx");
    // Accepted locally, since the file and password are valid; judging the issuer is left to the
    // server.
    client->configurar(2, std::vector<std::uint8_t>(conteudo.begin(), conteudo.end()), 1, "x");

    SefinService service(client, nullptr);
    try {
        // The content is irrelevant because the connection is refused before the document is
        // processed.
        service.emitir("<DPS/>");
        FAIL() << "o sandbox aceitou um certificado de cliente de outra AC";
    } catch (const NetworkException& erro) {
        // Named when the server's alert is read (TLS 1.3 delivers it on the first read); a
        // reset that comes first leaves only the generic message.
        if (erro.message() != "Erro de comunicação com o Sistema Nacional NFS-e.") {
            EXPECT_EQ(
                erro.message(),
                "Conexão segura com o Sistema Nacional NFS-e recusada: o servidor recusou o certificado "
                "digital da empresa. Confira se ele está válido e foi emitido por uma autoridade "
                "certificadora da ICP-Brasil.");
            EXPECT_EQ(erro.code(), "CONEXAO_SEGURA_RECUSADA");
        }
        EXPECT_TRUE(erro.detail().has_value());
    }
}

// Starts the sandbox with a self-signed server certificate that the client's trusted roots do not
// include.
class ServidorNaoConfiavel : public ComSandbox {
  protected:
    OpcoesSandbox opcoesSandbox() const override {
        const auto gerar = executar("cd " + aspas(pasta.caminho().string()) +
                                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout servidor.key"
                                    " -out servidor.pem -days 2 -subj '/CN=localhost'"
                                    " -addext 'subjectAltName=IP:127.0.0.1,DNS:localhost' 2>&1");
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        EXPECT_EQ(gerar.codigo, 0) << gerar.saida;
        OpcoesSandbox opcoes;
        opcoes.certificadoServidor = pasta / "servidor.pem";
        opcoes.chaveServidor = pasta / "servidor.key";
        return opcoes;
    }
    PastaTemporaria pasta;
};

TEST_F(ServidorNaoConfiavel, CertificadoDoServidorForaDasRaizesEhRecusado) {
    configurarTitular();
    SefinService service(client, nullptr);
    try {
        service.emitir("<DPS/>");
        FAIL() << "o cliente aceitou um servidor fora das raízes confiáveis";
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(),
                  "Conexão segura com o Sistema Nacional NFS-e recusada: o certificado do servidor não foi "
                  "emitido por uma autoridade certificadora confiável.");
        EXPECT_NE(erro.detail().value_or("").find("certificate"), std::string::npos)
            << erro.detail().value_or("");
    }
    // Asking for the last request throws when none was recorded, which shows that the document
    // never left the client.
    EXPECT_THROW(sandbox->ultimaRequisicao(), HttpException) << "nenhuma requisição deveria ter chegado";
}

using SefinClientReconfiguracao = ComSandbox;

TEST_F(SefinClientReconfiguracao, TrocaDeAmbienteMudaOEndereco) {
    const auto& pki = PkiTeste::compartilhada();
    const auto bytes = pki.bytes("a1-3des.pfx");
    SefinService service(client, nullptr);
    const std::string id = "DPS420540721122233300018100001000000000000001";

    configurarTitular("a1-3des.pfx", 2);
    service.consultarDps(id);
    EXPECT_EQ(sandbox->ultimaRequisicao()["cabecalhos"]["Host"],
              "127.0.0.1:" + std::to_string(sandbox->porta()));

    ASSERT_FALSE(client->estaConfiguradoPara(1, 1, bytes));
    // The service is not rebuilt. It holds the same client, so its next call already goes to the
    // new address.
    client->configurar(1, bytes, 1, pki.senha());
    service.consultarDps(id);
    EXPECT_EQ(sandbox->ultimaRequisicao()["cabecalhos"]["Host"],
              "localhost:" + std::to_string(sandbox->porta()));
}

TEST_F(SefinClientReconfiguracao, CertificadoRenovadoEhApresentadoAoServidor) {
    const auto& pki = PkiTeste::compartilhada();
    SefinService service(client, nullptr);
    const std::string id = "DPS420540721122233300018100001000000000000001";

    configurarTitular("a1-3des.pfx");
    service.consultarDps(id);
    // auto makes a copy here, which is needed because the JSON returned by ultimaRequisicao is a
    // temporary.
    const auto serialAntigo = sandbox->ultimaRequisicao()["certificadoCliente"]["serial"];

    const auto renovado = pki.bytes("a1-expirando.pfx");
    ASSERT_FALSE(client->estaConfiguradoPara(1, 2, renovado));
    client->configurar(2, renovado, 1, pki.senha());
    service.consultarDps(id);
    // A different serial proves that a new handshake took place; a connection kept from the old
    // certificate would show the old one.
    EXPECT_NE(sandbox->ultimaRequisicao()["certificadoCliente"]["serial"], serialAntigo);
}

TEST_F(SefinClientReconfiguracao, RequisicoesDoMesmoClienteReusamAConexao) {
    configurarTitular();
    SefinService service(client, nullptr);
    for (int i = 0; i < 3; ++i) {
        service.consultarDps("DPS420540721122233300018100001000000000000001");
    }
    const auto requisicoes = sandbox->requisicoes();
    ASSERT_EQ(requisicoes.size(), 3u);
    // The remote port identifies the client's end of the TCP connection, so equal ports mean one
    // connection, and one TLS handshake, served all three requests.
    EXPECT_EQ(requisicoes[0]["portaRemota"], requisicoes[1]["portaRemota"]);
    EXPECT_EQ(requisicoes[1]["portaRemota"], requisicoes[2]["portaRemota"]);
}

TEST_F(SefinClientReconfiguracao, VariasRequisicoesAoMesmoTempoNoMesmoCliente) {
    configurarTitular();
    SefinService service(client, nullptr);
    // Declared after service on purpose of lifetime: futures from std::async wait when destroyed,
    // so the tasks end before the service they refer to, even if an assertion returns early.
    std::vector<std::future<std::optional<std::string>>> consultas;
    for (int i = 0; i < 6; ++i) {
        consultas.push_back(std::async(std::launch::async, [&service] {
            return service.consultarDps("DPS420540721122233300018100001000000000000001");
        }));
    }
    for (auto& consulta : consultas) {
        ASSERT_EQ(consulta.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(consulta.get(), std::nullopt);
    }
    // Six recorded requests mean that none was lost or sent twice while the client was shared.
    EXPECT_EQ(sandbox->requisicoes().size(), 6u);
}

}  // namespace
}  // namespace quenora::teste
