#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/logging/app_logger.h"
#include "data/repositories/email_config_repo.h"
#include "data/repositories/email_envio_repo.h"
#include "data/repositories/nota_repo.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/arquivos/danfse_pdf_builder.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/email/cliente_smtp.h"

namespace quenora {

// Fills a subject or body template: {numero}, {tomador}, {valor}, {competencia}, {chave} and
// {link}; any other text in braces stays as written.
std::string preencherModeloEmail(const std::string& modelo, const std::map<std::string, std::string>& campos);

// Sending a note (or its cancellation) to the customer through the outbox: every send is
// recorded with its Message-ID before it starts and marked sent only after the server's final
// OK. A failed or interrupted send stays pending and is retried with growing pauses, always
// with the same Message-ID, so a receiver can tell a repeat after a lost answer from a new
// message.
class EmailService {
  public:
    static constexpr const char* kAssuntoPadrao = "NFS-e nº {numero} — {tomador}";
    static constexpr const char* kCorpoPadrao =
        "Olá, {tomador}.\n\nSegue em anexo a NFS-e nº {numero}, competência {competencia}, no valor de "
        "{valor} (PDF e XML).\n\nChave de acesso: {chave}\nConsulta pública: {link}\n";
    // Attempts before a send is given up.
    static constexpr int kTentativasMaximas = 8;

    using FabricaCliente = std::function<ClienteSmtp(ServidorSmtp)>;

    struct Dependencias {
        std::shared_ptr<EmailConfigRepo> configuracoes;
        std::shared_ptr<EmailEnvioRepo> envios;
        std::shared_ptr<NotaRepo> notas;
        std::shared_ptr<SecretStore> store;
        std::shared_ptr<const NotaArquivoService> arquivos;
        std::shared_ptr<AppLogger> logger;       // default: AppLogger
        std::shared_ptr<const Relogio> relogio;  // default: the system clock
        std::chrono::seconds tempoLimite{0};     // default: ClienteSmtp::tempoLimitePadrao()
        std::string urlPortal;                   // default: the configured portal
    };

    explicit EmailService(Dependencias dependencias);

    // The company's settings, or the defaults (templates filled in, nothing else) when none.
    EmailConfig configuracao(std::int64_t empresaId) const;
    bool configurado(std::int64_t empresaId) const;
    // Checks and stores the settings; a given password replaces the keyring's, an empty one
    // removes it.
    void salvarConfiguracao(const EmailConfig& config, const std::optional<std::string>& senha);
    bool temSenha(std::int64_t empresaId) const;

    // Sends a short message to the sender's own address with the stored settings; throws
    // SmtpException saying in Portuguese what failed.
    void testar(std::int64_t empresaId) const;

    // Records a send of the note (authorised, or its cancellation) in the outbox.
    EmailEnvio solicitar(std::int64_t notaId, TipoEnvioEmail tipo,
                         const std::vector<std::string>& destinatarios);
    // One attempt at a recorded send, unless another one holds it or it is no longer pending.
    // Returns the row as it stands afterwards.
    EmailEnvio processar(std::int64_t envioId, const ClienteSmtp::Progresso& progresso = {});
    // Attempts every pending send that is due (all of them with `ignorarEspera`).
    std::vector<EmailEnvio> processarPendentes(bool ignorarEspera = false);
    // After issuing: records and attempts the send to the customer when the company sends
    // automatically and the customer has an e-mail.
    std::optional<EmailEnvio> aoEmitir(std::int64_t notaId);

    std::vector<EmailEnvio> historico(std::int64_t notaId) const;
    // The addresses a new send of the note starts with: the customer's.
    std::vector<std::string> destinatariosSugeridos(std::int64_t notaId) const;

    // Pause after the n-th failed attempt: 1, 2, 4... minutes, at most one hour.
    static std::chrono::seconds espera(int tentativas);
    static std::string chaveSenha(std::int64_t empresaId) {
        return "email_smtp_senha_" + std::to_string(empresaId);
    }

  private:
    MensagemEmail montar(const EmailEnvio& envio, const NotaDetalhe& detalhe,
                         const EmailConfig& config) const;
    ServidorSmtp servidor(const EmailConfig& config) const;
    DataHora agora() const;

    Dependencias _d;
};

}  // namespace quenora
