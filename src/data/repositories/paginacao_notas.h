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
// same at the start and deep in the list. The way rows are reached is chosen once, from a
// bounded count of the matches: a rare filter reads its few matches through the filter's own
// index and sorts them; a common one (or none) walks the list's order and stops at the page's
// end. Either way a page reads a bounded number of rows. Not thread-safe: one reader at a time.
class PaginacaoNotas {
  public:
    // Matches up to this count are read through the filter and sorted; beyond it the list's
    // order is walked (about `limite` × notes / matches rows per page while the matches are
    // spread over time; a competência long past is reached only after the newer notes).
    static constexpr std::int64_t kLimiteFiltroSeletivo = 2000;

    PaginacaoNotas(std::shared_ptr<AppDatabase> db, ConsultaNotas consulta);

    // The next rows in order, at most `limite`; fewer (possibly none) at the end.
    std::vector<NotaComTomador> proxima(std::size_t limite);
    bool esgotada() const { return _esgotada; }
    const ConsultaNotas& consulta() const { return _consulta; }
    // True when the rows are read through the filter (a rare filter), false when the list's
    // order is walked; decided by the first page.
    bool pelaSeletividade() const { return _pelaSeletividade.value_or(false); }

  private:
    bool escolherPlano();
    std::vector<std::string> competenciasQueCasam();

    std::shared_ptr<AppDatabase> _db;
    ConsultaNotas _consulta;
    std::optional<bool> _pelaSeletividade;
    // The competências that match the filter, when there is one.
    std::optional<std::vector<std::string>> _competencias;
    std::optional<std::pair<DataHora, std::int64_t>> _ultima;
    bool _esgotada = false;
};

}  // namespace quenora
