#pragma once

#include <cstdint>
#include <vector>

#include "platform/segredo.h"

namespace quenora {

// What the XML signer needs from a PKCS#12 file: the RSA private key as traditional PKCS#1
// PEM ("-----BEGIN RSA PRIVATE KEY-----", 64-character lines, no final line feed) and the
// DER bytes of the certificate that matches it. The key text is wiped when released.
struct KeyMaterial {
    Segredo privateKeyPem;
    std::vector<std::uint8_t> certificateDer;
};

}  // namespace quenora
