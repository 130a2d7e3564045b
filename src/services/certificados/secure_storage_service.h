#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace quenora {

// The one owner of the key names used in the secure credential store: a company's
// certificate file ("cert_a1_bytes_" + chave, Base64) and password ("cert_a1_senha_" + chave),
// and the DPS counters ("numero_dps_" + counter key, decimal). Keeps nothing in memory.
class SecureStorageService {
  public:
    explicit SecureStorageService(std::shared_ptr<SecretStore> store);

    // Replaces both certificate entries: deletes them, then writes the file and the password.
    // Not atomic, so callers write to a key that nothing references yet.
    void salvarCertificado(std::span<const std::uint8_t> arquivo, std::string_view senha,
                           const std::string& chave);
    std::optional<Segredo> lerCertificadoBytes(const std::string& chave) const;
    std::optional<Segredo> lerSenha(const std::string& chave) const;
    // Deletes the file entry, then the password entry.
    void removerCertificado(const std::string& chave);

    // None when the entry is absent or does not hold a decimal integer.
    std::optional<std::int64_t> lerNumeroDps(const std::string& chaveContador) const;
    void salvarNumeroDps(const std::string& chaveContador, std::int64_t numero);

    static std::string chaveBytes(const std::string& chave) { return "cert_a1_bytes_" + chave; }
    static std::string chaveSenha(const std::string& chave) { return "cert_a1_senha_" + chave; }
    static std::string chaveNumeroDps(const std::string& chaveContador) {
        return "numero_dps_" + chaveContador;
    }

  private:
    std::shared_ptr<SecretStore> _store;
};

}  // namespace quenora
