#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

// How the connection to the SMTP server is protected.
enum class SegurancaSmtp { nenhuma = 0, starttls = 1, tls = 2 };

// A company's outgoing mail settings (`email_config`). No password: that lives in the keyring.
struct EmailConfig {
    std::int64_t empresaId = 0;
    std::string servidor;
    int porta = 587;
    SegurancaSmtp seguranca = SegurancaSmtp::starttls;
    std::optional<std::string> usuario;
    std::string remetenteNome;
    std::string remetenteEmail;
    std::optional<std::string> responderPara;
    std::string assuntoModelo;
    std::string corpoModelo;
    bool envioAutomatico = false;

    bool operator==(const EmailConfig&) const = default;
};

class EmailConfigRepo {
  public:
    explicit EmailConfigRepo(std::shared_ptr<AppDatabase> db);

    std::optional<EmailConfig> obter(std::int64_t empresaId);
    // Creates or replaces the company's settings.
    void salvar(const EmailConfig& config);

  private:
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
