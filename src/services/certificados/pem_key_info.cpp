#include "services/certificados/pem_key_info.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <mutex>

#include "core/errors/app_exception.h"
#include "services/certificados/openssl_provedores.h"
#include "services/certificados/openssl_raii.h"

namespace quenora {

using namespace openssl;

struct PemKeyInfo::Dados {
    Segredo pem;
    std::vector<std::uint8_t> certificadoDer;
    std::string certificadoBase64;
    std::string keyInfo;  // without prefix, the form every signature writes
    EvpPkeyPtr chave;
    // Set up once for RSASSA-PKCS1-v1_5 with SHA-256: OpenSSL 3 looks the algorithms up again
    // on every set-up. One call at a time uses it, concurrent ones a copy.
    EvpPkeyCtxPtr assinador;
    mutable std::mutex mutexAssinador;
};

namespace {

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

EvpPkeyCtxPtr prepararAssinador(EVP_PKEY* chave) {
    EvpPkeyCtxPtr contexto(EVP_PKEY_CTX_new_from_pkey(nullptr, chave, nullptr));
    if (!contexto || EVP_PKEY_sign_init(contexto.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(contexto.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(contexto.get(), sha256Buscado()) != 1) {
        throw CertificateException("A chave privada não é uma chave RSA em PEM válida.",
                                   {.detail = "RSA-SHA256 indisponível: " + errosPendentes()});
    }
    return contexto;
}

}  // namespace

PemKeyInfo::PemKeyInfo(std::string_view privateKeyPem, std::span<const std::uint8_t> certificateDer) {
    auto dados = std::make_shared<Dados>();
    dados->pem = Segredo(privateKeyPem);
    dados->certificadoDer.assign(certificateDer.begin(), certificateDer.end());
    dados->certificadoBase64 = base64(certificateDer);
    dados->keyInfo =
        "<X509Data><X509Certificate>" + dados->certificadoBase64 + "</X509Certificate></X509Data>";
    dados->chave = lerChaveRsa(dados->pem);
    dados->assinador = prepararAssinador(dados->chave.get());
    _dados = std::move(dados);
}

const Segredo& PemKeyInfo::getKey() const noexcept {
    return _dados->pem;
}

const std::vector<std::uint8_t>& PemKeyInfo::certificateDer() const noexcept {
    return _dados->certificadoDer;
}

std::string PemKeyInfo::getKeyInfo(std::string_view prefix) const {
    if (prefix.empty()) {
        return _dados->keyInfo;
    }
    const std::string p = std::string(prefix) + ":";
    return "<" + p + "X509Data><" + p + "X509Certificate>" + _dados->certificadoBase64 + "</" + p +
           "X509Certificate></" + p + "X509Data>";
}

std::vector<std::uint8_t> PemKeyInfo::assinarRsaSha256(std::string_view dados) const {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int tamanhoHash = 0;
    if (EVP_Digest(dados.data(), dados.size(), hash, &tamanhoHash, sha256Buscado(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 indisponível: " + errosPendentes());
    }
    std::unique_lock trava(_dados->mutexAssinador, std::try_to_lock);
    EvpPkeyCtxPtr copia;
    EVP_PKEY_CTX* contexto = _dados->assinador.get();
    if (!trava.owns_lock()) {
        copia.reset(EVP_PKEY_CTX_dup(contexto));
        contexto = copia.get();
    }
    std::vector<std::uint8_t> assinatura(static_cast<std::size_t>(EVP_PKEY_get_size(_dados->chave.get())));
    std::size_t tamanho = assinatura.size();
    if (contexto == nullptr || EVP_PKEY_sign(contexto, assinatura.data(), &tamanho, hash, tamanhoHash) != 1) {
        throw std::runtime_error("falha na assinatura RSA: " + errosPendentes());
    }
    assinatura.resize(tamanho);
    return assinatura;
}

}  // namespace quenora
