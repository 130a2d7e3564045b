#include "services/certificados/pem_key_info.h"

#include <openssl/pem.h>

#include "core/errors/app_exception.h"
#include "services/certificados/openssl_provedores.h"
#include "services/certificados/openssl_raii.h"

namespace quenora {

using namespace openssl;

struct PemKeyInfo::Dados {
    Segredo pem;
    std::vector<std::uint8_t> certificadoDer;
    std::string certificadoBase64;
    EvpPkeyPtr chave;
};

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string texto(4 * ((bytes.size() + 2) / 3), '\0');
    const int escritos = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()), bytes.data(),
                                         static_cast<int>(bytes.size()));
    texto.resize(static_cast<std::size_t>(escritos));
    return texto;
}

EvpPkeyPtr lerChaveRsa(const Segredo& pem) {
    carregarProvedoresOpenSsl();
    ERR_clear_error();
    BioPtr entrada(BIO_new_mem_buf(pem.c_str(), static_cast<int>(pem.tamanho())));
    // An empty passphrase callback result: an encrypted PEM fails instead of prompting.
    EvpPkeyPtr chave(PEM_read_bio_PrivateKey(
        entrada.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
    if (!chave) {
        throw CertificateException("A chave privada não é uma chave RSA em PEM válida.",
                                   {.detail = errosPendentes()});
    }
    if (EVP_PKEY_get_base_id(chave.get()) != EVP_PKEY_RSA) {
        throw CertificateException(
            "A chave privada não é uma chave RSA em PEM válida.",
            {.detail = std::string("tipo de chave: ") + EVP_PKEY_get0_type_name(chave.get())});
    }
    return chave;
}

}  // namespace

PemKeyInfo::PemKeyInfo(std::string_view privateKeyPem, std::span<const std::uint8_t> certificateDer) {
    auto dados = std::make_shared<Dados>();
    dados->pem = Segredo(privateKeyPem);
    dados->certificadoDer.assign(certificateDer.begin(), certificateDer.end());
    dados->certificadoBase64 = base64(certificateDer);
    dados->chave = lerChaveRsa(dados->pem);
    _dados = std::move(dados);
}

const Segredo& PemKeyInfo::getKey() const noexcept {
    return _dados->pem;
}

const std::vector<std::uint8_t>& PemKeyInfo::certificateDer() const noexcept {
    return _dados->certificadoDer;
}

std::string PemKeyInfo::getKeyInfo(std::string_view prefix) const {
    const std::string p = prefix.empty() ? std::string() : std::string(prefix) + ":";
    return "<" + p + "X509Data><" + p + "X509Certificate>" + _dados->certificadoBase64 + "</" + p +
           "X509Certificate></" + p + "X509Data>";
}

std::vector<std::uint8_t> PemKeyInfo::assinarRsaSha256(std::string_view dados) const {
    EvpMdCtxPtr contexto(EVP_MD_CTX_new());
    std::size_t tamanho = 0;
    if (!contexto ||
        EVP_DigestSignInit(contexto.get(), nullptr, EVP_sha256(), nullptr, _dados->chave.get()) != 1 ||
        EVP_DigestSign(contexto.get(), nullptr, &tamanho, nullptr, 0) != 1) {
        throw std::runtime_error("RSA-SHA256 indisponível: " + errosPendentes());
    }
    std::vector<std::uint8_t> assinatura(tamanho);
    if (EVP_DigestSign(contexto.get(), assinatura.data(), &tamanho,
                       reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1) {
        throw std::runtime_error("falha na assinatura RSA: " + errosPendentes());
    }
    assinatura.resize(tamanho);
    return assinatura;
}

}  // namespace quenora
