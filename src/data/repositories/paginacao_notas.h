#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/nota_repo.h"

namespace quenora {

// Reads the result of a ConsultaNotas a page at a time, never the whole of it: each page starts
// after the last row of the previous one (keyset on creation time and id), so a page costs the
// same at the start and deep in the list. The way rows are reached is chosen once, on the first
// page: a competência filter reads each matching competência's notes in the list's order and
// merges them; a rare customer-name filter (a bounded count) reads its few matches through the
// customers and sorts them; otherwise the list's order is walked until the page is full. Either
// way a page reads a bounded number of rows. Not thread-safe: one reader at a time.
class PaginacaoNotas {
  public:
    // Name matches up to this count are read through the customers and sorted; beyond it the
    // rows are read in the list's order (about `limite` × notes / matches rows per page).
    static constexpr std::int64_t kLimiteFiltroSeletivo = 2000;

    enum class Plano { naOrdem, peloFiltro, porCompetencia };

    PaginacaoNotas(std::shared_ptr<AppDatabase> db, ConsultaNotas consulta);

    // The next rows in order, at most `limite`; fewer (possibly none) at the end.
    std::vector<NotaComTomador> proxima(std::size_t limite);
    bool esgotada() const { return _esgotada; }
    const ConsultaNotas& consulta() const { return _consulta; }
    // How the rows are read; decided by the first page (naOrdem before it).
    Plano plano() const { return _plano.value_or(Plano::naOrdem); }

  private:
    Plano escolherPlano();

    std::shared_ptr<AppDatabase> _db;
    ConsultaNotas _consulta;
    std::optional<Plano> _plano;
    // The competências that match the filter, when there is one.
    std::optional<std::vector<std::string>> _competencias;
    std::optional<std::pair<DataHora, std::int64_t>> _ultima;
    bool _esgotada = false;
};

}  // namespace quenora
