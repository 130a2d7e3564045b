#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/fonte_agora.h"

namespace quenora {

// Where the sync with the national data environment stopped, per company and environment
// (`sincronizacao_nsu`).
class SincronizacaoRepo {
  public:
    explicit SincronizacaoRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora = agoraDoSistema);

    // The last NSU handled; 0 before the first sync.
    std::int64_t ultimoNsu(std::int64_t empresaId, int ambiente);
    std::optional<SincronizacaoNsu> obter(std::int64_t empresaId, int ambiente);
    // Records `nsu` as handled. Never moves backwards: a smaller value leaves the row as it is.
    void avancarNsu(std::int64_t empresaId, int ambiente, std::int64_t nsu);
    // Starts the company's sync over from the first document (a stored NSU that is not one).
    void reiniciarNsu(std::int64_t empresaId, int ambiente);

    // Documents passed over, by NSU, until a retry handles them (`sincronizacao_pendencias`).
    // Recording an NSU again replaces its reason.
    void registrarPendencia(std::int64_t empresaId, int ambiente, std::int64_t nsu,
                            const std::string& motivo);
    void removerPendencia(std::int64_t empresaId, int ambiente, std::int64_t nsu);
    std::vector<SincronizacaoPendencia> pendencias(std::int64_t empresaId, int ambiente);

  private:
    std::shared_ptr<AppDatabase> _db;
    FonteAgora _agora;
};

}  // namespace quenora
