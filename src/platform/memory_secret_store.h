#pragma once

#include <map>
#include <mutex>

#include "platform/secret_store.h"

namespace quenora {

// A secret store that lives in this process only (unit tests, never the application).
class MemorySecretStore final : public SecretStore {
  public:
    std::optional<Segredo> ler(const std::string& chave) const override;
    void gravar(const std::string& chave, std::string_view valor) override;
    void apagar(const std::string& chave) override;

  private:
    mutable std::mutex _mutex;
    std::map<std::string, Segredo, std::less<>> _entradas;
};

}  // namespace quenora
