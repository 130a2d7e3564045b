#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

enum class TipoEnvioEmail { nota = 0, cancelamento = 1 };
enum class StatusEnvioEmail { pendente = 0, enviado = 1, falhou = 2 };

// One requested send of the outbox (`email_envios`).
struct EmailEnvio {
    std::int64_t id = 0;
    std::int64_t notaId = 0;
    TipoEnvioEmail tipo = TipoEnvioEmail::nota;
    std::vector<std::string> destinatarios;
    std::string messageId;
    StatusEnvioEmail status = StatusEnvioEmail::pendente;
    int tentativas = 0;
    DataHora proximaTentativa{};
    DataHora reservadoAte{};
    std::optional<std::string> ultimoErro;
    DataHora criadoEm{};
    std::optional<DataHora> enviadoEm;

    bool operator==(const EmailEnvio&) const = default;
};

// The outbox. A row is written before its send starts and marked sent only after the server's
// final answer; a send in progress holds the row for a while (reservadoAte), so two processes
// never send the same row at once, and a process killed mid-send leaves it to a later retry.
class EmailEnvioRepo {
  public:
    explicit EmailEnvioRepo(std::shared_ptr<AppDatabase> db);

    EmailEnvio registrar(std::int64_t notaId, TipoEnvioEmail tipo,
                         const std::vector<std::string>& destinatarios, const std::string& messageId,
                         DataHora agora);
    std::optional<EmailEnvio> obter(std::int64_t id);
    // Takes the row for one attempt when it is pending and nobody holds it; counts the attempt.
    bool reservar(std::int64_t id, DataHora agora, DataHora ate);
    void concluir(std::int64_t id, DataHora agora);
    void adiar(std::int64_t id, const std::string& erro, DataHora proximaTentativa);
    void falhar(std::int64_t id, const std::string& erro);
    // Pending rows due at `agora` and not held, oldest first.
    std::vector<EmailEnvio> vencidos(DataHora agora);
    // The note's sends, newest first.
    std::vector<EmailEnvio> daNota(std::int64_t notaId);

  private:
    std::vector<EmailEnvio> listar(const std::string& where, const Parametros& parametros);
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
