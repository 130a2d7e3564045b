// A server that refuses our client certificate during a TLS 1.2 handshake (openssl s_server
// verifying against the test CA): the alert it sends is read as the cause, nothing is sent.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "contexto_sefin.h"
#include "services/http_client.h"

namespace quenora::teste {
namespace {

// openssl s_server on a free loopback port for one connection, stopped when the object goes.
class ServidorOpenssl {
  public:
    // The shell starts the server in the background and prints only its process id, because the
    // server's own output goes to s_server.txt. That file is then polled for the port. On return
    // the server is listening and porta() is non-zero; if no port shows up, the constructor throws
    // with the file's text.
    explicit ServidorOpenssl(const std::filesystem::path& pasta) {
        const auto& pki = PkiTeste::compartilhada();
        const auto saida = pasta / "s_server.txt";
        // Port 0 lets the system choose a free port. -Verify demands a client certificate and
        // -verify_return_error makes a failed check end the handshake; without it the server would
        // carry on. TLS 1.2 keeps that check inside the handshake, while in TLS 1.3 the client may
        // finish before the server refuses it.
        const auto r = executar(
            "openssl s_server -www -accept 127.0.0.1:0 -tls1_2 -Verify 1 -verify_return_error -naccept 1 "
            "-CAfile " +
            aspas((pki / "ac-raiz.pem").string()) + " -cert " + aspas((pki / "servidor.pem").string()) +
            " -key " + aspas((pki / "servidor.key").string()) + " >" + aspas(saida.string()) +
            " 2>&1 </dev/null & echo $!");
        _pid = std::stoi(r.saida);
        for (int i = 0; i < 500 && _porta == 0; ++i) {
            const std::string texto = lerArquivo(saida);
            if (const auto pos = texto.find("ACCEPT 127.0.0.1:"); pos != std::string::npos) {
                _porta = std::stoi(texto.substr(pos + 17));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (_porta == 0) {
            throw std::runtime_error("openssl s_server não iniciou: " + lerArquivo(saida));
        }
    }
    ~ServidorOpenssl() { ::kill(_pid, SIGTERM); }
    ServidorOpenssl(const ServidorOpenssl&) = delete;
    ServidorOpenssl& operator=(const ServidorOpenssl&) = delete;

    int porta() const { return _porta; }

  private:
    int _pid = 0;
    int _porta = 0;
};

struct CasoCliente {
    const char* nome;
    const char* arquivo;  // a PKCS#12 in the documents folder or in the test PKI
};

class CertificadoClienteRecusado : public TesteComDocumentos,
                                   public ::testing::WithParamInterface<CasoCliente> {};

TEST_P(CertificadoClienteRecusado, AlertaDoServidorEhACausa) {
    const auto pasta = documentos();
    // A self-signed certificate, which the test CA did not issue, packed under the same password
    // as the PKI's own files so that one Segredo below serves both cases.
    const auto gerar =
        executar("cd " + aspas(pasta.string()) +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
                 " -subj '/CN=INTRUSO LTDA:11222333000181' 2>&1 && openssl pkcs12 -export -inkey k.pem"
                 " -in c.pem -passout pass:" +
                 PkiTeste::compartilhada().senha() + " -out intruso.pfx 2>&1");
    ASSERT_EQ(gerar.codigo, 0) << gerar.saida;
    const std::string arquivo = GetParam().arquivo;
    // intruso.pfx is found in the documents folder; a name absent there is taken from the test
    // PKI.
    const auto caminho =
        std::filesystem::exists(pasta / arquivo) ? pasta / arquivo : PkiTeste::compartilhada() / arquivo;
    const std::string pkcs12 = lerArquivo(caminho);

    ServidorOpenssl servidor(pasta);
    ConfiguracaoHttp configuracao;
    configuracao.urlBase = "https://127.0.0.1:" + std::to_string(servidor.porta());
    // The client trusts the test chain, so that the server's certificate is not what breaks the
    // handshake.
    configuracao.pemsConfiaveis = lerArquivo(PkiTeste::compartilhada() / "cadeia.pem");
    configuracao.tempos = temposDeTeste();
    configuracao.certificadoCliente =
        CertificadoCliente{Segredo(std::vector<std::uint8_t>(pkcs12.begin(), pkcs12.end())),
                           Segredo(PkiTeste::compartilhada().senha())};
    HttpClient cliente(std::move(configuracao));
    try {
        cliente.enviar({.caminho = "/"});
        FAIL() << "o servidor aceitou o certificado";
    } catch (const HttpException& erro) {
        EXPECT_EQ(erro.tipo(), FalhaHttp::tls) << erro.what();
        EXPECT_EQ(erro.causaTls(), CausaTls::clienteRecusado) << erro.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Clientes, CertificadoClienteRecusado,
                         ::testing::Values(CasoCliente{"deOutraAc", "intruso.pfx"},
                                           CasoCliente{"vencido", "a1-expirado.pfx"}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace quenora::teste
