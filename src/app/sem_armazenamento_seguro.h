#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors/app_exception.h"
#include "platform/secret_store.h"

namespace quenora {

// Stands in for the host's secure-storage plug-in when none was registered: what needs no secret
// still works, and storing or reading one fails with the store's own error.
class SemArmazenamentoSeguro final : public SecretStore {
  public:
    std::optional<Segredo> ler(const std::string&) const override { recusar(); }
    void gravar(const std::string&, std::string_view) override { recusar(); }
    void apagar(const std::string&) override { recusar(); }

  private:
    [[noreturn]] static void recusar() {
        throw SecureStorageException("Armazenamento seguro indisponível: nenhum armazenamento registrado.");
    }
};

}  // namespace quenora
