#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/db/database.h"
#include "data/repositories/nota_repo.h"

namespace quenora {

// The notes list's competência filter read through the index of each competência's notes in the
// list's order (idx_notas_empresa_ambiente_competencia), instead of a LIKE on every note.
class NotasPorCompetencia {
  public:
    // The distinct competências of the company's notes in the environment that LIKE "%texto%"
    // matches (the text unchanged, so "%" and "_" act as wildcards), in ascending order: one
    // index seek per distinct competência, the LIKE on a few dozen values. Filtering the notes
    // on exactly these values gives the same rows as the LIKE on every note.
    static std::vector<std::string> queCasam(AppDatabase& db, std::int64_t empresaId, int ambiente,
                                             const std::string& texto);

    // "notas"."competencia" IN (?, ...) over `competencias`, their values appended to `parametros`.
    static std::string emLista(const std::vector<std::string>& competencias, Parametros& parametros);

    // The same rows as emLista, for an index whose entries end in the competência (a customer's
    // notes): one range seek from the first to the last of `competencias` (ascending, not
    // empty), each entry in it then checked against the list before its note is read. A list
    // of one competência is a single equality seek, as in emLista.
    static std::string naFaixa(const std::vector<std::string>& competencias, Parametros& parametros);

    struct Sql {
        std::string texto;
        Parametros parametros;
    };

    // Notes of `consulta` (its customer-name filter included) whose competência is one of
    // `competencias` (not empty), with the customer's name after the note's columns, newest
    // first; only those after `depoisDe` (creation time, id) when given, at most `limite` when
    // given. One SELECT per competência, each read in order from the index and merged by
    // SQLite, so nothing is sorted and a LIMIT stops after the page's rows.
    static Sql intercaladas(AppDatabase& db, const ConsultaNotas& consulta,
                            const std::vector<std::string>& competencias,
                            const std::optional<std::pair<DataHora, std::int64_t>>& depoisDe,
                            std::optional<std::size_t> limite);

    // Preparing the compound costs about as much as reading a page once it has some dozens of
    // arms; beyond this many competências (five years) a caller reads the rows another way.
    static constexpr std::size_t kMaxCompetencias = 60;
};

}  // namespace quenora
