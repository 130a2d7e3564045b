#include "services/certificados/openssl_provedores.h"

#include <openssl/provider.h>

#include <memory>
#include <mutex>

namespace quenora {

void carregarProvedoresOpenSsl() {
    static std::once_flag carregado;
    std::call_once(carregado, [] {
        // Loading any provider explicitly turns off the implicit default one, so both are
        // loaded. They stay loaded for the life of the process. Without the legacy module
        // only the RC2/DES files fail, with the reader's ordinary message.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

const EVP_MD* sha256Buscado() {
    static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(
        (carregarProvedoresOpenSsl(), EVP_MD_fetch(nullptr, "SHA256", nullptr)), &EVP_MD_free);
    return md ? md.get() : EVP_sha256();
}

}  // namespace quenora
