/*
 * Appends and reads the event rows of notes, one statement per call on the shared database.
 * inserir does not consult existe, so a caller that wants one event per type asks first.
 */
#include "data/repositories/nota_evento_repo.h"

#include <utility>

namespace quenora {

NotaEventoRepo::NotaEventoRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

std::int64_t NotaEventoRepo::inserir(const NotaEventosCompanion& dados) {
    return _db->insert(_db->notaEventos(), dados.valores());
}

bool NotaEventoRepo::existe(std::int64_t notaId, int tipo) {
    // The selected constant carries nothing; the answer is whether a row came back, and LIMIT 1
    // ends the search at the first.
    return _db
        ->selectUm("SELECT 1 FROM \"nota_eventos\" WHERE \"nota_id\" = ? AND \"tipo\" = ? LIMIT 1",
                   {notaId, std::int64_t{tipo}})
        .has_value();
}

std::vector<NotaEvento> NotaEventoRepo::listarPorNota(std::int64_t notaId) {
    std::vector<NotaEvento> eventos;
    for (const auto& linha :
         _db->select("SELECT " + _db->notaEventos().colunasSelect() +
                         " FROM \"nota_eventos\" WHERE \"nota_id\" = ? ORDER BY \"id\" ASC",
                     {notaId})) {
        eventos.push_back(lerNotaEvento(linha));
    }
    return eventos;
}

}  // namespace quenora
