#include "pki_teste.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "support/pki/pki_compartilhada.h"

namespace quenora::teste {

namespace {

template <auto Liberar>
struct Liberador {
    template <class T>
    void operator()(T* p) const noexcept {
        Liberar(p);
    }
};
using X509Ptr = std::unique_ptr<X509, Liberador<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Liberador<PKCS12_free>>;

void exigir(bool ok, const char* passo) {
    if (!ok) {
        throw std::runtime_error(std::string("OpenSSL falhou em ") + passo);
    }
}

X509Ptr lerCertificado(const std::filesystem::path& arquivo) {
    std::unique_ptr<FILE, Liberador<std::fclose>> f(std::fopen(arquivo.c_str(), "r"));
    exigir(f != nullptr, "fopen");
    X509Ptr certificado(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    exigir(certificado != nullptr, "PEM_read_X509");
    return certificado;
}

EvpPkeyPtr lerChave(const std::filesystem::path& arquivo) {
    std::unique_ptr<FILE, Liberador<std::fclose>> f(std::fopen(arquivo.c_str(), "r"));
    exigir(f != nullptr, "fopen");
    EvpPkeyPtr chave(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
    exigir(chave != nullptr, "PEM_read_PrivateKey");
    return chave;
}

// Certificates in the given order in one 3DES-encrypted SafeContents, then the key (if any)
// in a shrouded key bag, then a SHA-1 MAC.
std::vector<std::uint8_t> montar(const std::vector<X509*>& certificados, EVP_PKEY* chave,
                                 const std::string& senha, int iteracoes = 2048) {
    STACK_OF(PKCS12_SAFEBAG)* bagsCert = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* bagsChave = nullptr;
    STACK_OF(PKCS7)* safes = nullptr;
    for (X509* certificado : certificados) {
        exigir(PKCS12_add_cert(&bagsCert, certificado) != nullptr, "PKCS12_add_cert");
    }
    constexpr int kNid3Des = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    exigir(PKCS12_add_safe(&safes, bagsCert, kNid3Des, iteracoes, senha.c_str()) == 1, "PKCS12_add_safe");
    if (chave != nullptr) {
        exigir(PKCS12_add_key(&bagsChave, chave, 0, iteracoes, kNid3Des, senha.c_str()) != nullptr,
               "PKCS12_add_key");
        exigir(PKCS12_add_safe(&safes, bagsChave, -1, 0, nullptr) == 1, "PKCS12_add_safe");
    }
    Pkcs12Ptr p12(PKCS12_add_safes(safes, 0));
    sk_PKCS12_SAFEBAG_pop_free(bagsCert, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(bagsChave, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    exigir(p12 != nullptr, "PKCS12_add_safes");
    exigir(PKCS12_set_mac(p12.get(), senha.c_str(), -1, nullptr, 0, iteracoes, EVP_sha1()) == 1,
           "PKCS12_set_mac");
    unsigned char* der = nullptr;
    const int tamanho = i2d_PKCS12(p12.get(), &der);
    exigir(tamanho > 0, "i2d_PKCS12");
    std::vector<std::uint8_t> bytes(der, der + tamanho);
    OPENSSL_free(der);
    return bytes;
}

// A self-signed certificate for `chave` whose subject is one common name of the given type.
X509Ptr autoAssinado(EVP_PKEY* chave, int tipo, const std::string& valor) {
    X509Ptr certificado(X509_new());
    exigir(X509_set_version(certificado.get(), 2) == 1, "X509_set_version");
    ASN1_INTEGER_set(X509_get_serialNumber(certificado.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(certificado.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificado.get()), 86400L * 365);
    X509_NAME* nome = X509_get_subject_name(certificado.get());
    exigir(X509_NAME_add_entry_by_NID(nome, NID_commonName, tipo,
                                      reinterpret_cast<const unsigned char*>(valor.data()),
                                      static_cast<int>(valor.size()), -1, 0) == 1,
           "X509_NAME_add_entry_by_NID");
    exigir(X509_set_issuer_name(certificado.get(), nome) == 1, "X509_set_issuer_name");
    exigir(X509_set_pubkey(certificado.get(), chave) == 1, "X509_set_pubkey");
    exigir(X509_sign(certificado.get(), chave, EVP_sha256()) > 0, "X509_sign");
    return certificado;
}

}  // namespace

PkiDeTeste::PkiDeTeste() : _pasta(pastaPkiCompartilhada()), _senha(lerArquivo(_pasta / "senha.txt")) {}

const PkiDeTeste& PkiDeTeste::instancia() {
    static const PkiDeTeste pki;
    return pki;
}

std::vector<std::uint8_t> PkiDeTeste::bytes(const std::string& nome) const {
    return paraBytes(lerArquivo(_pasta / nome));
}

std::vector<std::uint8_t> paraBytes(const std::string& texto) {
    return {texto.begin(), texto.end()};
}

std::vector<std::uint8_t> pkcs12AcAntesDoTitular(const std::string& senha) {
    const auto& pki = PkiDeTeste::instancia();
    const auto intermediaria = lerCertificado(pki / "ac-intermediaria.pem");
    const auto raiz = lerCertificado(pki / "ac-raiz.pem");
    const auto titular = lerCertificado(pki / "titular.pem");
    const auto chave = lerChave(pki / "titular.key");
    return montar({intermediaria.get(), raiz.get(), titular.get()}, chave.get(), senha);
}

std::vector<std::uint8_t> pkcs12CommonNameBmp(const std::string& senha) {
    const auto chave = lerChave(PkiDeTeste::instancia() / "titular.key");
    // "EMPRESA" in UTF-16BE.
    const std::string bmp("\0E\0M\0P\0R\0E\0S\0A", 14);
    const auto certificado = autoAssinado(chave.get(), V_ASN1_BMPSTRING, bmp);
    return montar({certificado.get()}, chave.get(), senha);
}

std::vector<std::uint8_t> pkcs12ChaveEc(const std::string& senha) {
    EvpPkeyPtr chave(EVP_EC_gen("P-256"));
    exigir(chave != nullptr, "EVP_EC_gen");
    const auto certificado = autoAssinado(chave.get(), MBSTRING_UTF8, "EMPRESA EC LTDA:11222333000181");
    return montar({certificado.get()}, chave.get(), senha);
}

std::vector<std::uint8_t> pkcs12SemChave(const std::string& senha) {
    const auto& pki = PkiDeTeste::instancia();
    const auto titular = lerCertificado(pki / "titular.pem");
    const auto intermediaria = lerCertificado(pki / "ac-intermediaria.pem");
    return montar({titular.get(), intermediaria.get()}, nullptr, senha);
}

std::vector<std::uint8_t> pkcs12TitularComIteracoes(const std::string& senha, int iteracoes) {
    const auto& pki = PkiDeTeste::instancia();
    const auto titular = lerCertificado(pki / "titular.pem");
    const auto intermediaria = lerCertificado(pki / "ac-intermediaria.pem");
    const auto chave = lerChave(pki / "titular.key");
    return montar({titular.get(), intermediaria.get()}, chave.get(), senha, iteracoes);
}

}  // namespace quenora::teste
