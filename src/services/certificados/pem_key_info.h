#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/segredo.h"

namespace quenora {

// The signing key and the key information of an XML signature, from a KeyMaterial: the RSA
// private key (PEM) is parsed once here, so one instance can sign many documents.
// Immutable; copies share the parsed key. Safe to use from several threads.
class PemKeyInfo {
  public:
    // Throws CertificateException when the PEM is not an RSA private key.
    PemKeyInfo(std::string_view privateKeyPem, std::span<const std::uint8_t> certificateDer);

    // The UTF-8 bytes of the private key PEM.
    const Segredo& getKey() const noexcept;
    // The content of KeyInfo: X509Data holding one X509Certificate with the certificate in
    // standard Base64 (padded, no line breaks). A prefix, when given, goes before both names
    // followed by ":".
    std::string getKeyInfo(std::string_view prefix = {}) const;

    const std::vector<std::uint8_t>& certificateDer() const noexcept;

    // RSASSA-PKCS1-v1_5 with SHA-256 over `dados`; as long as the modulus.
    std::vector<std::uint8_t> assinarRsaSha256(std::string_view dados) const;

  private:
    struct Dados;
    std::shared_ptr<const Dados> _dados;
};

}  // namespace quenora
