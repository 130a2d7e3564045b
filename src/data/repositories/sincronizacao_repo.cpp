/*
 * Persists sync progress in two independent tables: one row per company and environment with the
 * last NSU, and one row per NSU that was passed over. Moving or resetting the position leaves the
 * pending entries alone, and removing an entry does not move the position.
 */
#include "data/repositories/sincronizacao_repo.h"

#include <utility>

namespace quenora {

SincronizacaoRepo::SincronizacaoRepo(std::shared_ptr<AppDatabase> db, FonteAgora agora)
    : _db(std::move(db)), _agora(std::move(agora)) {}

std::optional<SincronizacaoNsu> SincronizacaoRepo::obter(std::int64_t empresaId, int ambiente) {
    const auto linha =
        _db->selectUm("SELECT " + _db->sincronizacaoNsu().colunasSelect() +
                          " FROM \"sincronizacao_nsu\" WHERE \"empresa_id\" = ? AND \"ambiente\" = ?",
                      {empresaId, std::int64_t{ambiente}});
    return linha ? std::optional(lerSincronizacaoNsu(*linha)) : std::nullopt;
}

// Zero stands for both no row and a restarted sync; obter tells them apart.
std::int64_t SincronizacaoRepo::ultimoNsu(std::int64_t empresaId, int ambiente) {
    const auto linha = obter(empresaId, ambiente);
    return linha ? linha->ultimoNsu : 0;
}

// A single upsert, so no separate read is needed. With 120 stored, 121 replaces it, while 120 or
// 95 fails the WHERE and leaves the timestamp untouched too. The first call inserts any value.
void SincronizacaoRepo::avancarNsu(std::int64_t empresaId, int ambiente, std::int64_t nsu) {
    _db->execute(
        "INSERT INTO \"sincronizacao_nsu\" (\"empresa_id\", \"ambiente\", \"ultimo_nsu\", \"atualizado_em\") "
        "VALUES (?, ?, ?, ?) ON CONFLICT (\"empresa_id\", \"ambiente\") DO UPDATE SET "
        "\"ultimo_nsu\" = excluded.\"ultimo_nsu\", \"atualizado_em\" = excluded.\"atualizado_em\" "
        "WHERE excluded.\"ultimo_nsu\" > \"sincronizacao_nsu\".\"ultimo_nsu\"",
        {empresaId, std::int64_t{ambiente}, nsu, paraValorDb(_agora())});
}

// A direct UPDATE is needed because avancarNsu refuses lower values. Without a row nothing is
// written, and ultimoNsu already answers 0.
void SincronizacaoRepo::reiniciarNsu(std::int64_t empresaId, int ambiente) {
    _db->execute(
        "UPDATE \"sincronizacao_nsu\" SET \"ultimo_nsu\" = 0, \"atualizado_em\" = ? WHERE \"empresa_id\" = ? "
        "AND "
        "\"ambiente\" = ?",
        {paraValorDb(_agora()), empresaId, std::int64_t{ambiente}});
}

// Unlike avancarNsu, the conflict branch has no condition: the latest reason and time always win,
// leaving one row per NSU.
void SincronizacaoRepo::registrarPendencia(std::int64_t empresaId, int ambiente, std::int64_t nsu,
                                           const std::string& motivo) {
    _db->execute(
        "INSERT INTO \"sincronizacao_pendencias\" (\"empresa_id\", \"ambiente\", \"nsu\", \"motivo\", "
        "\"registrada_em\") VALUES (?, ?, ?, ?, ?) ON CONFLICT (\"empresa_id\", \"ambiente\", \"nsu\") DO "
        "UPDATE "
        "SET \"motivo\" = excluded.\"motivo\", \"registrada_em\" = excluded.\"registrada_em\"",
        {empresaId, std::int64_t{ambiente}, nsu, motivo, paraValorDb(_agora())});
}

// Deleting an NSU that isn't pending changes nothing.
void SincronizacaoRepo::removerPendencia(std::int64_t empresaId, int ambiente, std::int64_t nsu) {
    _db->execute(
        "DELETE FROM \"sincronizacao_pendencias\" WHERE \"empresa_id\" = ? AND \"ambiente\" = ? AND \"nsu\" "
        "= ?",
        {empresaId, std::int64_t{ambiente}, nsu});
}

// In ascending NSU order; empty when nothing is pending.
std::vector<SincronizacaoPendencia> SincronizacaoRepo::pendencias(std::int64_t empresaId, int ambiente) {
    std::vector<SincronizacaoPendencia> lista;
    for (const auto& linha :
         _db->select("SELECT " + _db->sincronizacaoPendencias().colunasSelect() +
                         " FROM \"sincronizacao_pendencias\" WHERE \"empresa_id\" = ? AND \"ambiente\" = ? "
                         "ORDER BY \"nsu\"",
                     {empresaId, std::int64_t{ambiente}})) {
        lista.push_back(lerSincronizacaoPendencia(linha));
    }
    return lista;
}

}  // namespace quenora
