#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/errors/app_exception.h"
#include "platform/segredo.h"

namespace quenora {

// The platform's secure credential store was not reachable or refused an operation. The
// message never carries a stored value.
class SecureStorageException : public AppException {
  public:
    explicit SecureStorageException(std::string message, ErroDetalhes detalhes = {})
        : AppException(std::move(message), std::move(detalhes)) {}
    const char* typeName() const noexcept override { return "SecureStorageException"; }
};

// Text values kept under text keys in the platform's secure credential store.
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The value stored under `chave`, or none when there is no such entry.
    virtual std::optional<Segredo> ler(const std::string& chave) const = 0;
    // Creates or replaces the entry.
    virtual void gravar(const std::string& chave, std::string_view valor) = 0;
    // Deletes the entry; deleting an absent entry is not an error.
    virtual void apagar(const std::string& chave) = 0;
};

}  // namespace quenora
