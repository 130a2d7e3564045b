#include "data/repositories/paginacao_notas.h"

#include <utility>

namespace quenora {

namespace {

constexpr const char* kOrdem = " ORDER BY \"notas\".\"created_at\" DESC, \"notas\".\"id\" DESC LIMIT ?";

bool preenchido(const std::optional<std::string>& filtro) {
    return filtro && !filtro->empty();
}

std::string contem(const std::string& texto) {
    return "%" + texto + "%";
}

// The FROM and WHERE of one way of reaching the rows, with its parameters.
struct Origem {
    std::string from;
    std::string where;
    Parametros parametros;
};

// "competencia IN (?, ...)" over the competências that match the filter: the same rows as the
// LIKE, decided once per search instead of once per note.
void filtrarCompetencias(Origem& o, const std::vector<std::string>& competencias) {
    o.where += " AND \"notas\".\"competencia\" IN (";
    for (std::size_t i = 0; i < competencias.size(); ++i) {
        o.where += i == 0 ? "?" : ", ?";
        o.parametros.emplace_back(competencias[i]);
    }
    o.where += ")";
}

// Through the filter: the customers whose name matches, then their notes (a name filter
// drops the notes without a customer anyway); or the competência index's entries. The unary
// + keeps SQLite on that path instead of the company's index.
Origem origemPeloFiltro(const ConsultaNotas& c, const std::optional<std::vector<std::string>>& competencias) {
    Origem o;
    if (preenchido(c.tomador)) {
        o.from = "\"tomadores\" CROSS JOIN \"notas\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
        o.where =
            "\"tomadores\".\"nome_razao_social\" LIKE ? AND +\"notas\".\"empresa_id\" = ? AND "
            "+\"notas\".\"ambiente\" = ?";
        o.parametros = {contem(*c.tomador), c.empresaId, std::int64_t{c.ambiente}};
        if (competencias) {
            filtrarCompetencias(o, *competencias);
        }
        return o;
    }
    o.from =
        "\"notas\" INDEXED BY \"idx_notas_ambiente_competencia\" LEFT JOIN \"tomadores\" ON "
        "\"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
    o.where = "\"notas\".\"ambiente\" = ?";
    o.parametros = {std::int64_t{c.ambiente}};
    filtrarCompetencias(o, competencias.value_or(std::vector<std::string>{}));
    o.where += " AND \"notas\".\"empresa_id\" = ?";
    o.parametros.emplace_back(c.empresaId);
    return o;
}

// In the list's order: the company's notes by creation time and id, each checked against the
// filters, until the page is full.
Origem origemNaOrdem(const ConsultaNotas& c, const std::optional<std::vector<std::string>>& competencias) {
    Origem o;
    o.from = std::string("\"notas\" INDEXED BY \"idx_notas_empresa_ambiente_criacao\" ") +
             (preenchido(c.tomador) ? "CROSS JOIN" : "LEFT JOIN") +
             " \"tomadores\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
    o.where = "\"notas\".\"empresa_id\" = ? AND \"notas\".\"ambiente\" = ?";
    o.parametros = {c.empresaId, std::int64_t{c.ambiente}};
    if (competencias) {
        filtrarCompetencias(o, *competencias);
    }
    if (preenchido(c.tomador)) {
        o.where += " AND \"tomadores\".\"nome_razao_social\" LIKE ?";
        o.parametros.emplace_back(contem(*c.tomador));
    }
    return o;
}

}  // namespace

PaginacaoNotas::PaginacaoNotas(std::shared_ptr<AppDatabase> db, ConsultaNotas consulta)
    : _db(std::move(db)), _consulta(std::move(consulta)) {}

std::vector<std::string> PaginacaoNotas::competenciasQueCasam() {
    // The environment's distinct competências, one index seek each (a few dozen), then the
    // LIKE on them.
    std::vector<std::string> competencias;
    for (const auto& linha : _db->select(
             "WITH RECURSIVE c(v) AS (SELECT MIN(\"competencia\") FROM \"notas\" WHERE \"ambiente\" = ?1 "
             "UNION ALL SELECT (SELECT MIN(\"competencia\") FROM \"notas\" WHERE \"ambiente\" = ?1 AND "
             "\"competencia\" > c.v) FROM c WHERE c.v IS NOT NULL) "
             "SELECT v FROM c WHERE v IS NOT NULL AND v LIKE ?2",
             {std::int64_t{_consulta.ambiente}, contem(*_consulta.competencia)})) {
        competencias.push_back(linha.ler<std::string>(0));
    }
    return competencias;
}

bool PaginacaoNotas::escolherPlano() {
    if (preenchido(_consulta.competencia)) {
        _competencias = competenciasQueCasam();
        if (_competencias->empty()) {
            _esgotada = true;
            return false;
        }
    }
    if (!preenchido(_consulta.competencia) && !preenchido(_consulta.tomador)) {
        return false;
    }
    // Counting stops at the limit, so the choice itself costs a bounded read.
    const Origem o = origemPeloFiltro(_consulta, _competencias);
    Parametros parametros = o.parametros;
    parametros.emplace_back(kLimiteFiltroSeletivo + 1);
    const auto contagem = _db->selectUm(
        "SELECT COUNT(*) FROM (SELECT 1 FROM " + o.from + " WHERE " + o.where + " LIMIT ?)", parametros);
    return contagem->ler<std::int64_t>(0) <= kLimiteFiltroSeletivo;
}

std::vector<NotaComTomador> PaginacaoNotas::proxima(std::size_t limite) {
    std::vector<NotaComTomador> notas;
    if (!_pelaSeletividade) {
        _pelaSeletividade = escolherPlano();
    }
    if (_esgotada || limite == 0) {
        return notas;
    }
    Origem o = *_pelaSeletividade ? origemPeloFiltro(_consulta, _competencias)
                                  : origemNaOrdem(_consulta, _competencias);
    if (_ultima) {
        o.where += " AND (\"notas\".\"created_at\", \"notas\".\"id\") < (?, ?)";
        o.parametros.emplace_back(paraValorDb(_ultima->first));
        o.parametros.emplace_back(_ultima->second);
    }
    o.parametros.emplace_back(static_cast<std::int64_t>(limite));
    const auto colunaNome = _db->notas().colunas.size();
    notas.reserve(limite);
    _db->selectCada("SELECT " + _db->notas().colunasSelect() + ", \"tomadores\".\"nome_razao_social\" FROM " +
                        o.from + " WHERE " + o.where + kOrdem,
                    o.parametros, [&](const LinhaDb& linha) {
                        notas.push_back({lerNota(linha), linha.ler<std::optional<std::string>>(colunaNome)});
                    });
    if (notas.size() < limite) {
        _esgotada = true;
    }
    if (!notas.empty()) {
        _ultima.emplace(notas.back().nota.createdAt, notas.back().nota.id);
    }
    return notas;
}

}  // namespace quenora
