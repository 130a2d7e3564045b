#include "services/certificados/openssl_provedores.h"

#include <openssl/provider.h>

#include <memory>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define QUENORA_COM_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENORA_COM_LSAN 1
#endif
#endif
#ifdef QUENORA_COM_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace quenora {

void carregarProvedoresOpenSsl() {
    static std::once_flag carregado;
    std::call_once(carregado, [] {
#ifdef QUENORA_COM_LSAN
        // The providers are kept on purpose; OpenSSL's exit clean-up frees the store that
        // refers to them, so LeakSanitizer would call them (and the caches OpenSSL later hangs
        // off them) leaked. Only the allocations of this one call are exempt.
        const __lsan::ScopedDisabler providersDoProcesso;
#endif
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
