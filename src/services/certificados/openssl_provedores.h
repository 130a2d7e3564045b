#pragma once

#include <openssl/evp.h>

namespace quenora {

// Loads OpenSSL's "legacy" and "default" providers, once per process. The legacy one
// brings RC2-40 and the other old PBE ciphers that many A1 PKCS#12 files still use.
// Safe to call from any thread, any number of times.
void carregarProvedoresOpenSsl();

// SHA-256 fetched once from the providers: the EVP_sha256() handle is looked up again on every
// use. Safe to call from any thread.
const EVP_MD* sha256Buscado();

}  // namespace quenora
