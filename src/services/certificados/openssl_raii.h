#pragma once

// Private to the .cpp files of services/: one owner type per OpenSSL handle. Never included
// by a public header.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <span>
#include <string>

namespace quenora::openssl {

template <auto Liberar>
struct Liberador {
    template <class T>
    void operator()(T* p) const noexcept {
        Liberar(p);
    }
};

using BioPtr = std::unique_ptr<BIO, Liberador<BIO_free_all>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Liberador<EVP_PKEY_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, Liberador<EVP_MD_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Liberador<X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Liberador<PKCS12_free>>;

struct LiberaPilhaX509 {
    void operator()(STACK_OF(X509) * pilha) const noexcept { sk_X509_pop_free(pilha, X509_free); }
};
using PilhaX509Ptr = std::unique_ptr<STACK_OF(X509), LiberaPilhaX509>;

// Standard Base64, padded, without line breaks.
inline std::string base64(std::span<const unsigned char> bytes) {
    std::string texto(4 * ((bytes.size() + 2) / 3), '\0');
    const int escritos = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()), bytes.data(),
                                         static_cast<int>(bytes.size()));
    texto.resize(static_cast<std::size_t>(escritos));
    return texto;
}

// The texts of OpenSSL's error queue (oldest first, joined by "; "), emptying it.
inline std::string errosPendentes() {
    std::string texto;
    unsigned long codigo = 0;
    while ((codigo = ERR_get_error()) != 0) {
        char linha[256];
        ERR_error_string_n(codigo, linha, sizeof linha);
        if (!texto.empty()) {
            texto += "; ";
        }
        texto += linha;
    }
    return texto.empty() ? "erro desconhecido do OpenSSL" : texto;
}

}  // namespace quenora::openssl
