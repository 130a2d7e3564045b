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

// Through the filter: the customers whose name matches, then their notes (a name filter
// drops the notes without a customer anyway); or the competência index's entries. The unary
// + keeps SQLite on that path instead of the company's index.
Origem origemPeloFiltro(const ConsultaNotas& c) {
    Origem o;
    if (preenchido(c.tomador)) {
        o.from = "\"tomadores\" CROSS JOIN \"notas\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
        o.where =
            "\"tomadores\".\"nome_razao_social\" LIKE ? AND +\"notas\".\"empresa_id\" = ? AND "
            "+\"notas\".\"ambiente\" = ?";
        o.parametros = {contem(*c.tomador), c.empresaId, std::int64_t{c.ambiente}};
        if (preenchido(c.competencia)) {
            o.where += " AND \"notas\".\"competencia\" LIKE ?";
            o.parametros.emplace_back(contem(*c.competencia));
        }
        return o;
    }
    o.from =
        "\"notas\" INDEXED BY \"idx_notas_ambiente_competencia\" LEFT JOIN \"tomadores\" ON "
        "\"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
    o.where =
        "\"notas\".\"ambiente\" = ? AND \"notas\".\"competencia\" LIKE ? AND \"notas\".\"empresa_id\" = ?";
    o.parametros = {std::int64_t{c.ambiente}, contem(c.competencia.value_or("")), c.empresaId};
    return o;
}

// In the list's order: the company's notes by creation time and id, each checked against the
// filters, until the page is full.
Origem origemNaOrdem(const ConsultaNotas& c) {
    Origem o;
    o.from = std::string("\"notas\" INDEXED BY \"idx_notas_empresa_ambiente_criacao\" ") +
             (preenchido(c.tomador) ? "CROSS JOIN" : "LEFT JOIN") +
             " \"tomadores\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
    o.where = "\"notas\".\"empresa_id\" = ? AND \"notas\".\"ambiente\" = ?";
    o.parametros = {c.empresaId, std::int64_t{c.ambiente}};
    if (preenchido(c.competencia)) {
        o.where += " AND \"notas\".\"competencia\" LIKE ?";
        o.parametros.emplace_back(contem(*c.competencia));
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

bool PaginacaoNotas::escolherPlano() {
    if (!preenchido(_consulta.competencia) && !preenchido(_consulta.tomador)) {
        return false;
    }
    // Counting stops at the limit, so the choice itself costs a bounded read.
    const Origem o = origemPeloFiltro(_consulta);
    Parametros parametros = o.parametros;
    parametros.emplace_back(kLimiteFiltroSeletivo + 1);
    const auto contagem = _db->selectUm(
        "SELECT COUNT(*) FROM (SELECT 1 FROM " + o.from + " WHERE " + o.where + " LIMIT ?)", parametros);
    return contagem->ler<std::int64_t>(0) <= kLimiteFiltroSeletivo;
}

std::vector<NotaComTomador> PaginacaoNotas::proxima(std::size_t limite) {
    std::vector<NotaComTomador> notas;
    if (_esgotada || limite == 0) {
        return notas;
    }
    if (!_pelaSeletividade) {
        _pelaSeletividade = escolherPlano();
    }
    Origem o = *_pelaSeletividade ? origemPeloFiltro(_consulta) : origemNaOrdem(_consulta);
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
