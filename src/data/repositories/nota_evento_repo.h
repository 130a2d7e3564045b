#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

// Reads and writes of `nota_eventos`: the events the national system registered for a note.
class NotaEventoRepo {
  public:
    explicit NotaEventoRepo(std::shared_ptr<AppDatabase> db);

    std::int64_t inserir(const NotaEventosCompanion& dados);
    // Whether the note already has an event of that type (the national event code).
    bool existe(std::int64_t notaId, int tipo);
    // Oldest first.
    std::vector<NotaEvento> listarPorNota(std::int64_t notaId);

  private:
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
