#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/errors/app_exception.h"
#include "data/repositories/email_config_repo.h"
#include "platform/segredo.h"
#include "services/email/mensagem_email.h"

namespace quenora {

// What went wrong talking to the SMTP server, as the user can act on it.
enum class FalhaSmtp {
    conexao,
    autenticacao,
    certificado,
    remetenteRecusado,
    destinatarioRecusado,
    mensagemRecusada,
    tempoEsgotado,
    outra,
};

class SmtpException : public AppException {
  public:
    SmtpException(FalhaSmtp falha, std::string message, int codigoSmtp = 0)
        : AppException(std::move(message), {}), _falha(falha), _codigoSmtp(codigoSmtp) {}
    const char* typeName() const noexcept override { return "SmtpException"; }
    FalhaSmtp falha() const noexcept { return _falha; }
    int codigoSmtp() const noexcept { return _codigoSmtp; }
    // The server refused for good (5xx on sender, recipient or message): sending the same
    // message again cannot succeed.
    bool definitiva() const noexcept;

  private:
    FalhaSmtp _falha;
    int _codigoSmtp;
};

struct ServidorSmtp {
    std::string servidor;
    int porta = 587;
    SegurancaSmtp seguranca = SegurancaSmtp::starttls;
    std::optional<std::string> usuario;
    std::optional<Segredo> senha;
    // Connect time-out, and how long the server may stay silent before the send is given up.
    std::chrono::seconds tempoLimite{30};
};

// Sends one message through libcurl's SMTP (STARTTLS required when asked, or implicit TLS),
// as MIME: the text body, then the attachments in Base64. Throws SmtpException.
class ClienteSmtp {
  public:
    // Fraction of the message handed to the server, 0..1.
    using Progresso = std::function<void(double)>;

    explicit ClienteSmtp(ServidorSmtp servidor);
    void enviar(const MensagemEmail& mensagem, const Progresso& progresso = {}) const;

    // QUENORA_SMTP_TEMPO_LIMITE (seconds), else 30.
    static std::chrono::seconds tempoLimitePadrao();

  private:
    ServidorSmtp _servidor;
};

}  // namespace quenora
