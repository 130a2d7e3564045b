#pragma once

#include "platform/secret_store.h"

namespace quenora {

// The desktop's Secret Service (gnome-keyring, KWallet...) through libsecret: one schema, the
// key as its only attribute, the default collection. When no Secret Service answers, every
// operation fails with SecureStorageException ("Armazenamento seguro indisponível: ...");
// there is deliberately no fallback to a file.
class LibsecretStore final : public SecretStore {
  public:
    static constexpr const char* kMensagemIndisponivel =
        "Armazenamento seguro indisponível: o chaveiro do sistema não respondeu. Abra a sessão do usuário "
        "com o chaveiro desbloqueado e tente novamente.";

    std::optional<Segredo> ler(const std::string& chave) const override;
    void gravar(const std::string& chave, std::string_view valor) override;
    void apagar(const std::string& chave) override;
};

}  // namespace quenora
