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

std::int64_t SincronizacaoRepo::ultimoNsu(std::int64_t empresaId, int ambiente) {
    const auto linha = obter(empresaId, ambiente);
    return linha ? linha->ultimoNsu : 0;
}

void SincronizacaoRepo::avancarNsu(std::int64_t empresaId, int ambiente, std::int64_t nsu) {
    _db->execute(
        "INSERT INTO \"sincronizacao_nsu\" (\"empresa_id\", \"ambiente\", \"ultimo_nsu\", \"atualizado_em\") "
        "VALUES (?, ?, ?, ?) ON CONFLICT (\"empresa_id\", \"ambiente\") DO UPDATE SET "
        "\"ultimo_nsu\" = excluded.\"ultimo_nsu\", \"atualizado_em\" = excluded.\"atualizado_em\" "
        "WHERE excluded.\"ultimo_nsu\" > \"sincronizacao_nsu\".\"ultimo_nsu\"",
        {empresaId, std::int64_t{ambiente}, nsu, paraValorDb(_agora())});
}

}  // namespace quenora
