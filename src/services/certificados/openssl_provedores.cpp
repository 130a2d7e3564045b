#include "services/certificados/openssl_provedores.h"

#include <openssl/provider.h>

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

}  // namespace quenora
