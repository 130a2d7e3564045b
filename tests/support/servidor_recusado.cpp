/*
 * Produces, by running the openssl command line, a certificate and key that a TLS client should
 * turn down, and returns sandbox options that point at them. The self-signed kind takes one
 * command. The other two set up a small CA folder where the test PKI's intermediate signs a
 * request, so that either the dates or the host name is wrong and the rest of the chain holds. A
 * step with a non-zero exit ends the sequence with an exception.
 */
#include "support/servidor_recusado.h"

#include <stdexcept>
#include <string>

namespace quenora::teste {

namespace {

// openssl itself expands ${ENV::SAN} when it loads this text, so SAN must be in the environment of
// the command that reads it.
constexpr const char* kConfiguracaoAc = R"([ ca ]
default_ca = ac
[ ac ]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = politica
unique_subject = no
[ politica ]
commonName = supplied
[ servidor ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = ${ENV::SAN}
)";

// openssl explains its failures on stderr, hence the redirection: it puts the reason into the
// exception text.
void rodar(const std::string& comando) {
    const auto resultado = executar(comando + " 2>&1");
    if (resultado.codigo != 0) {
        throw std::runtime_error(comando + "\n" + resultado.saida);
    }
}

}  // namespace

OpcoesSandbox sandboxComServidorRecusado(ServidorRecusado tipo, const std::filesystem::path& pasta) {
    const auto& pki = PkiTeste::compartilhada();
    const std::string cd = "cd " + aspas(pasta.string()) + " && ";
    if (tipo == ServidorRecusado::deAcNaoConfiavel) {
        rodar(cd +
              "openssl req -x509 -newkey rsa:2048 -nodes -keyout servidor.key -out servidor.pem -days 30"
              " -subj '/CN=localhost' -addext 'subjectAltName=IP:127.0.0.1,DNS:localhost'");
    } else {
        gravarArquivo(pasta / "ac.cnf", kConfiguracaoAc);
        // "openssl ca" refuses to run without its database and serial files. An empty database
        // means nothing issued yet.
        gravarArquivo(pasta / "index.txt", "");
        gravarArquivo(pasta / "serial", "4000\n");
        const bool vencido = tipo == ServidorRecusado::vencido;
        const std::string san = vencido ? "IP:127.0.0.1,DNS:localhost" : "DNS:outro.exemplo.com.br";
        const std::string validade =
            vencido ? " -startdate 20200101000000Z -enddate 20210101000000Z" : " -days 30";
        rodar(cd + "openssl req -new -newkey rsa:2048 -nodes -keyout servidor.key -subj '/CN=servidor'" +
              " -out servidor.csr");
        rodar(cd + "SAN=" + aspas(san) + " openssl ca -batch -notext -config ac.cnf -extensions servidor" +
              " -cert " + aspas((pki / "ac-intermediaria.pem").string()) + " -keyfile " +
              aspas((pki / "ac-intermediaria.key").string()) + validade + " -in servidor.csr -out folha.pem");
        // The leaf goes first because a TLS server file starts with its own certificate, followed
        // by the issuer.
        rodar(cd + "cat folha.pem " + aspas((pki / "ac-intermediaria.pem").string()) + " >servidor.pem");
    }
    OpcoesSandbox opcoes;
    opcoes.certificadoServidor = pasta / "servidor.pem";
    opcoes.chaveServidor = pasta / "servidor.key";
    return opcoes;
}

}  // namespace quenora::teste
