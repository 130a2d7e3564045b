#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/logging/app_logger.h"
#include "platform/segredo.h"
#include "services/certificados/certificado_info.h"
#include "services/certificados/key_material.h"

namespace quenora {

// Reads an A1 certificate file (PKCS#12 / PFX, RFC 7292) with its password: every standard
// encryption OpenSSL reads (3DES, RC2-40, PBES2/AES), with or without MAC. When the file has
// a MAC it is verified first, so a wrong password is reported as such. The certificate used
// is the one whose public key matches the private key (the end-entity certificate), wherever
// it sits among the chain's bags. No state is kept between calls.
class Pkcs12Parser {
  public:
    explicit Pkcs12Parser(std::shared_ptr<AppLogger> logger = nullptr);

    // Subject common name and validity of the file's certificate. CertificateException.
    CertificadoInfo parse(std::span<const std::uint8_t> arquivo, std::string_view senha) const;

    // The RSA private key (PKCS#1 PEM) and the matching certificate (DER). CertificateException.
    KeyMaterial extrairKeyMaterial(std::span<const std::uint8_t> arquivo, std::string_view senha) const;

    // Refuses (CertificateException with the reason) a file that cannot issue for that CNPJ: no
    // private key, a key that fails the key check or does not match the certificate, an RSA key
    // under 2048 bits, a self-signed certificate, a
    // certificate without that CNPJ (common name or ICP-Brasil otherName 2.16.76.1.3.3), or an
    // extended key usage list without client authentication.
    void verificarParaEmissao(std::span<const std::uint8_t> arquivo, std::string_view senha,
                              std::string_view cnpjEmpresa) const;

    // Larger files are refused before parsing: a real A1 file has a few KB.
    static constexpr std::size_t kTamanhoMaximo = 1024 * 1024;
    // The key-derivation iterations one reading may run, all derivations of the file together
    // (a decryption counts twice, a MAC check once); a file that needs more is refused before
    // the derivation that would pass the limit. Real A1 files use 2,000 to 10,000 per part.
    // bench_pkcs12 reads a file at the limit (parse and the import check, as importar does):
    // 0.63 s on the development machine (two readings, as an import does).
    static constexpr long kIteracoesMaximas = 2'000'000;

    // PKCS#1 RSAPrivateKey DER → PEM text: Base64 in 64-character lines between the
    // "RSA PRIVATE KEY" markers, joined by line feeds, no line feed after the end marker.
    static Segredo _rsaDerToPem(std::span<const std::uint8_t> der);

  private:
    std::shared_ptr<AppLogger> _logger;
};

}  // namespace quenora
