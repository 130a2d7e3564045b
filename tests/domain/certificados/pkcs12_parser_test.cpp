#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>

#include "core/errors/app_exception.h"
#include "pki_teste.h"
#include "services/certificados/pkcs12_parser.h"

namespace quenora {
namespace {

using teste::PkiDeTeste;

const std::string kFalhaAoLer =
    "Falha ao ler o PKCS#12. Verifique se o arquivo é um certificado A1 válido (.pfx/.p12) e se a senha "
    "está correta.";
const std::string kFalhaAoExtrair = "Falha ao extrair material criptográfico do PKCS#12.";
const std::string kCnEmpresa = "EMPRESA TESTE LTDA:11222333000181";

DataHora dataIso(const std::string& texto) {  // "2027-12-17 11:15:44Z"
    int ano = 0;
    unsigned mes = 0, dia = 0;
    int hora = 0, minuto = 0, segundo = 0;
    EXPECT_EQ(std::sscanf(texto.c_str(), "%d-%u-%u %d:%d:%dZ", &ano, &mes, &dia, &hora, &minuto, &segundo), 6)
        << texto;
    using namespace std::chrono;
    return sys_days{year{ano} / month{mes} / day{dia}} + hours{hora} + minutes{minuto} + seconds{segundo};
}

// What the openssl CLI reads from the PKCS#12: the end-entity certificate (the one with a key
// id) and the private key, as files in `pasta`.
struct LeituraOpenssl {
    std::string cn;
    DataHora validoDe;
    DataHora validoAte;
    std::string moduloCertificado;
};

std::string linhaApos(const std::string& texto, const std::string& prefixo) {
    const auto inicio = texto.find(prefixo);
    if (inicio == std::string::npos) {
        return {};
    }
    const auto fim = texto.find('\n', inicio);
    return texto.substr(inicio + prefixo.size(), fim - inicio - prefixo.size());
}

LeituraOpenssl lerComOpenssl(const std::string& arquivo) {
    const auto& pki = PkiDeTeste::instancia();
    const auto saida = teste::executar(
        "openssl pkcs12 -legacy -in " + teste::aspas((pki / arquivo).string()) +
        " -passin file:" + teste::aspas((pki / "senha.txt").string()) +
        " -nokeys -clcerts | openssl x509 -noout -subject -nameopt utf8,sep_multiline -startdate -enddate "
        "-dateopt iso_8601 -modulus");
    EXPECT_EQ(saida.codigo, 0) << saida.erro;
    return {linhaApos(saida.saida, "    CN="), dataIso(linhaApos(saida.saida, "notBefore=")),
            dataIso(linhaApos(saida.saida, "notAfter=")), linhaApos(saida.saida, "Modulus=")};
}

// The private key's modulus as the openssl CLI reads the PEM (after checking the key).
std::string moduloDaChave(const Segredo& pem) {
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "chave.pem", std::string(pem.texto()));
    const auto saida = teste::executar("openssl rsa -check -noout -modulus -in " +
                                       teste::aspas((pasta / "chave.pem").string()));
    EXPECT_EQ(saida.codigo, 0) << saida.erro;
    EXPECT_NE(saida.saida.find("RSA key ok"), std::string::npos) << saida.saida;
    return linhaApos(saida.saida, "Modulus=");
}

std::string moduloDoCertificadoDer(const std::vector<std::uint8_t>& der) {
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "cert.der", std::string(der.begin(), der.end()));
    const auto saida = teste::executar("openssl x509 -inform DER -noout -modulus -in " +
                                       teste::aspas((pasta / "cert.der").string()));
    EXPECT_EQ(saida.codigo, 0) << saida.erro;
    return linhaApos(saida.saida, "Modulus=");
}

class Pkcs12PorArquivo : public ::testing::TestWithParam<const char*> {};

// Every encryption a real A1 file comes in, with and without MAC, with the chain: the reader
// describes the company's certificate as the openssl CLI does, and hands out a key that is a
// valid RSA key matching that certificate.
TEST_P(Pkcs12PorArquivo, descreveOCertificadoEEntregaAChaveQueOCorresponde) {
    const auto& pki = PkiDeTeste::instancia();
    const auto esperado = lerComOpenssl(GetParam());
    ASSERT_FALSE(esperado.cn.empty());
    Pkcs12Parser parser;

    const auto info = parser.parse(pki.bytes(GetParam()), pki.senha());
    EXPECT_EQ(info.subjectCn, esperado.cn);
    EXPECT_EQ(info.validoDe, esperado.validoDe);
    EXPECT_EQ(info.validoAte, esperado.validoAte);

    const auto material = parser.extrairKeyMaterial(pki.bytes(GetParam()), pki.senha());
    EXPECT_EQ(moduloDoCertificadoDer(material.certificateDer), esperado.moduloCertificado);
    EXPECT_EQ(moduloDaChave(material.privateKeyPem), esperado.moduloCertificado);
}

INSTANTIATE_TEST_SUITE_P(ArquivosDaPki, Pkcs12PorArquivo,
                         ::testing::Values("a1-3des.pfx", "a1-rc2.pfx", "a1-aes.pfx", "a1-sem-mac.pfx",
                                           "a1-expirado.pfx", "a1-expirando.pfx", "a1-sem-cnpj.pfx"));

TEST(Pkcs12Parser, leOsNomesEDatasEsperados) {
    const auto& pki = PkiDeTeste::instancia();
    Pkcs12Parser parser;
    EXPECT_EQ(parser.parse(pki.bytes("a1-rc2.pfx"), pki.senha()).subjectCn, kCnEmpresa);
    EXPECT_EQ(parser.parse(pki.bytes("a1-sem-cnpj.pfx"), pki.senha()).subjectCn, "JOAO DA SILVA:12345678909");
    const auto expirado = parser.parse(pki.bytes("a1-expirado.pfx"), pki.senha());
    EXPECT_EQ(expirado.validoDe, dataIso("2020-01-01 00:00:00Z"));
    EXPECT_EQ(expirado.validoAte, dataIso("2021-01-01 00:00:00Z"));
}

// With a MAC present the password is checked before anything is decrypted, so a wrong one is
// reported as a reading failure and never as "no certificate" or "no key".
TEST(Pkcs12Parser, senhaErradaFalhaComAMensagemDeLeitura) {
    const auto& pki = PkiDeTeste::instancia();
    Pkcs12Parser parser;
    for (const char* arquivo : {"a1-3des.pfx", "a1-rc2.pfx", "a1-aes.pfx", "a1-sem-mac.pfx"}) {
        SCOPED_TRACE(arquivo);
        try {
            parser.parse(pki.bytes(arquivo), "senha-errada");
            ADD_FAILURE() << "parse aceitou a senha errada";
        } catch (const CertificateException& erro) {
            EXPECT_EQ(erro.message(), kFalhaAoLer);
            EXPECT_EQ(erro.detail().value_or("").find("senha-errada"), std::string::npos);
        }
        try {
            parser.extrairKeyMaterial(pki.bytes(arquivo), "senha-errada");
            ADD_FAILURE() << "extrairKeyMaterial aceitou a senha errada";
        } catch (const CertificateException& erro) {
            EXPECT_EQ(erro.message(), kFalhaAoExtrair);
        }
    }
}

// Passwords with accents are common; RFC 7292 derives keys from the UTF-16 of the text, which
// the openssl CLI computes from UTF-8 as the reader must.
TEST(Pkcs12Parser, senhaComAcentosEmUtf8) {
    const auto& pki = PkiDeTeste::instancia();
    teste::PastaTemporaria pasta;
    const std::string senha = "Açúcar ç ã é 2024";
    const auto arquivo = pasta / "acentos.pfx";
    const auto exportar =
        teste::executar("openssl pkcs12 -export -legacy -in " + teste::aspas((pki / "titular.pem").string()) +
                        " -inkey " + teste::aspas((pki / "titular.key").string()) + " -passout " +
                        teste::aspas("pass:" + senha) + " -out " + teste::aspas(arquivo.string()));
    ASSERT_EQ(exportar.codigo, 0) << exportar.erro;
    const auto bytes = teste::paraBytes(teste::lerArquivo(arquivo));
    EXPECT_EQ(Pkcs12Parser().parse(bytes, senha).subjectCn, kCnEmpresa);
    EXPECT_FALSE(Pkcs12Parser().extrairKeyMaterial(bytes, senha).certificateDer.empty());
    EXPECT_THROW(Pkcs12Parser().parse(bytes, "Acucar c a e 2024"), CertificateException);
}

TEST(Pkcs12Parser, arquivoQueNaoEPkcs12FalhaComAMensagemDeLeitura) {
    Pkcs12Parser parser;
    for (const std::string& conteudo : {std::string("isto não é um certificado\n"), std::string()}) {
        const auto bytes = teste::paraBytes(conteudo);
        try {
            parser.parse(bytes, "x");
            ADD_FAILURE();
        } catch (const CertificateException& erro) {
            EXPECT_EQ(erro.message(), kFalhaAoLer);
            EXPECT_TRUE(erro.detail().has_value());
        }
        try {
            parser.extrairKeyMaterial(bytes, "x");
            ADD_FAILURE();
        } catch (const CertificateException& erro) {
            EXPECT_EQ(erro.message(), kFalhaAoExtrair);
        }
    }
}

// A file whose first certificate bag is a CA of the chain: the reader must still describe and
// hand out the company's certificate, the one matching the key.
TEST(Pkcs12Parser, pkcs12AcAntesDoTitularUsaOCertificadoDaChave) {
    const auto& pki = PkiDeTeste::instancia();
    const auto arquivo = teste::pkcs12AcAntesDoTitular(pki.senha());
    Pkcs12Parser parser;
    EXPECT_EQ(parser.parse(arquivo, pki.senha()).subjectCn, kCnEmpresa);
    const auto material = parser.extrairKeyMaterial(arquivo, pki.senha());
    EXPECT_EQ(material.certificateDer,
              teste::paraBytes(teste::executar("openssl x509 -outform DER -in " +
                                               teste::aspas((pki / "titular.pem").string()))
                                   .saida));
}

TEST(Pkcs12Parser, commonNameSoEmBmpStringEDesconhecido) {
    const auto arquivo = teste::pkcs12CommonNameBmp("s");
    EXPECT_EQ(Pkcs12Parser().parse(arquivo, "s").subjectCn, "Desconhecido");
}

TEST(Pkcs12Parser, chaveQueNaoERsaERecusada) {
    const auto arquivo = teste::pkcs12ChaveEc("s");
    Pkcs12Parser parser;
    for (const auto& operacao : {std::function<void()>([&] { parser.parse(arquivo, "s"); }),
                                 std::function<void()>([&] { parser.extrairKeyMaterial(arquivo, "s"); })}) {
        try {
            operacao();
            ADD_FAILURE();
        } catch (const CertificateException& erro) {
            EXPECT_NE(erro.message().find("não é RSA"), std::string::npos) << erro.message();
        }
    }
}

TEST(Pkcs12Parser, arquivoSemChaveDescreveOPrimeiroCertificadoMasNaoEntregaMaterial) {
    const auto arquivo = teste::pkcs12SemChave("s");
    Pkcs12Parser parser;
    EXPECT_EQ(parser.parse(arquivo, "s").subjectCn, kCnEmpresa);
    try {
        parser.extrairKeyMaterial(arquivo, "s");
        ADD_FAILURE();
    } catch (const CertificateException& erro) {
        EXPECT_EQ(erro.message(), "Chave privada não encontrada no PKCS#12.");
    }
}

TEST(Pkcs12Parser, pemTemLinhasDe64CaracteresESemQuebraFinal) {
    const std::vector<std::uint8_t> der(1190, 0xA5);
    const auto pem = Pkcs12Parser::_rsaDerToPem(der);
    std::vector<std::string> linhas;
    std::istringstream entrada{std::string(pem.texto())};
    for (std::string linha; std::getline(entrada, linha);) {
        linhas.push_back(linha);
    }
    ASSERT_EQ(linhas.size(), 27u);
    EXPECT_EQ(linhas.front(), "-----BEGIN RSA PRIVATE KEY-----");
    EXPECT_EQ(linhas.back(), "-----END RSA PRIVATE KEY-----");
    for (std::size_t i = 1; i <= 24; ++i) {
        EXPECT_EQ(linhas[i].size(), 64u) << i;
    }
    EXPECT_EQ(linhas[25].size(), 52u);
    EXPECT_EQ(linhas[1].substr(0, 8), "paWlpaWl");
    EXPECT_NE(pem.texto().back(), '\n');
}

}  // namespace
}  // namespace quenora
