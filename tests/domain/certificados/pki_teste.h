#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ambiente_teste.h"

namespace quenora::teste {

// The test PKI of tools/pki/make-test-pki.sh, shared read-only by the test processes (see
// pastaPkiCompartilhada).
class PkiDeTeste {
  public:
    static const PkiDeTeste& instancia();

    const std::filesystem::path& pasta() const { return _pasta; }
    std::filesystem::path operator/(const std::string& nome) const { return _pasta / nome; }
    const std::string& senha() const { return _senha; }
    std::vector<std::uint8_t> bytes(const std::string& nome) const;

  private:
    PkiDeTeste();
    std::filesystem::path _pasta;
    std::string _senha;
};

std::vector<std::uint8_t> paraBytes(const std::string& texto);

// PKCS#12 files the CLI cannot write, built with OpenSSL's API (3DES, MAC SHA-1, 2048 iterations).

// The intermediate CA's certificate bag comes before the company's in file order.
std::vector<std::uint8_t> pkcs12AcAntesDoTitular(const std::string& senha);
// A self-signed certificate whose only common name is a BMPString.
std::vector<std::uint8_t> pkcs12CommonNameBmp(const std::string& senha);
// An EC P-256 key and its self-signed certificate.
std::vector<std::uint8_t> pkcs12ChaveEc(const std::string& senha);
// The company's certificate and chain, no key.
std::vector<std::uint8_t> pkcs12SemChave(const std::string& senha);
// The company's certificate, chain and key with `iteracoes` for the MAC, the certificates'
// SafeContents and the key.
std::vector<std::uint8_t> pkcs12TitularComIteracoes(const std::string& senha, int iteracoes);

}  // namespace quenora::teste
