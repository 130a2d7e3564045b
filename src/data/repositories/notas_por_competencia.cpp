#include "data/repositories/notas_por_competencia.h"

#include <stdexcept>

#include "core/utils/texto.h"

namespace quenora {

namespace {

// Parameters numbered as they are added, so that one value serves every arm of a compound.
class Numerados {
  public:
    std::string operator()(ValorDb valor) {
        parametros.push_back(std::move(valor));
        return "?" + std::to_string(parametros.size());
    }
    Parametros parametros;
};

// 1-based position of a note column in the select list (a compound's ORDER BY takes positions).
std::size_t posicao(const TabelaDef& notas, std::string_view coluna) {
    for (std::size_t i = 0; i < notas.colunas.size(); ++i) {
        if (notas.colunas[i].nome == coluna) {
            return i + 1;
        }
    }
    throw std::logic_error("coluna ausente em notas: " + std::string(coluna));
}

}  // namespace

std::vector<std::string> NotasPorCompetencia::queCasam(AppDatabase& db, std::int64_t empresaId, int ambiente,
                                                       const std::string& texto) {
    std::vector<std::string> competencias;
    for (const auto& linha : db.select(
             "WITH RECURSIVE c(v) AS (SELECT MIN(\"competencia\") FROM \"notas\" WHERE \"empresa_id\" = ?1 "
             "AND "
             "\"ambiente\" = ?2 UNION ALL SELECT (SELECT MIN(\"competencia\") FROM \"notas\" WHERE "
             "\"empresa_id\" = ?1 AND \"ambiente\" = ?2 AND \"competencia\" > c.v) FROM c WHERE c.v IS NOT "
             "NULL) SELECT v FROM c WHERE v IS NOT NULL AND v LIKE ?3",
             {empresaId, std::int64_t{ambiente}, "%" + texto + "%"})) {
        competencias.push_back(linha.ler<std::string>(0));
    }
    return competencias;
}

std::string NotasPorCompetencia::emLista(const std::vector<std::string>& competencias,
                                         Parametros& parametros) {
    std::string sql = "\"notas\".\"competencia\" IN (";
    for (std::size_t i = 0; i < competencias.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
        parametros.emplace_back(competencias[i]);
    }
    return sql + ")";
}

std::string NotasPorCompetencia::naFaixa(const std::vector<std::string>& competencias,
                                         Parametros& parametros) {
    if (competencias.size() == 1) {
        return emLista(competencias, parametros);
    }
    // An IN seeks once per value (a year's twelve months: twelve seeks per customer); the range
    // seeks once, and the "+" keeps the IN out of the seek, checked on each entry of the range.
    parametros.emplace_back(competencias.front());
    parametros.emplace_back(competencias.back());
    return "\"notas\".\"competencia\" BETWEEN ? AND ? AND +" + emLista(competencias, parametros);
}

NotasPorCompetencia::Sql NotasPorCompetencia::intercaladas(
    AppDatabase& db, const ConsultaNotas& consulta, const std::vector<std::string>& competencias,
    const std::optional<std::pair<DataHora, std::int64_t>>& depoisDe, std::optional<std::size_t> limite) {
    Numerados p;
    std::string comum = " AND \"notas\".\"empresa_id\" = " + p(consulta.empresaId) +
                        " AND \"notas\".\"ambiente\" = " + p(std::int64_t{consulta.ambiente});
    const bool porNome = consulta.tomador && !consulta.tomador->empty();
    if (porNome) {
        // Checked on the customer the index names, before the note's row is read.
        comum += " AND \"tomadores\".\"nome_busca\" LIKE " +
                 p("%" + texto::dobrarParaBusca(*consulta.tomador) + "%");
    }
    if (depoisDe) {
        comum += " AND (\"notas\".\"created_at\", \"notas\".\"id\") < (" + p(paraValorDb(depoisDe->first)) +
                 ", " + p(depoisDe->second) + ")";
    }
    // CROSS JOIN keeps the notes outermost, so each arm stays in the index's order (a name
    // filter drops the notes without a customer anyway).
    const std::string inicio = "SELECT " + db.notas().colunasSelect() +
                               ", \"tomadores\".\"nome_razao_social\" FROM \"notas\" INDEXED BY "
                               "\"idx_notas_empresa_ambiente_competencia\" " +
                               (porNome ? "CROSS JOIN" : "LEFT JOIN") +
                               " \"tomadores\" ON \"tomadores\".\"id\" = \"notas\".\"tomador_id\" WHERE "
                               "\"notas\".\"competencia\" = ";
    Sql sql;
    for (const auto& competencia : competencias) {
        if (!sql.texto.empty()) {
            sql.texto += " UNION ALL ";
        }
        sql.texto += inicio + p(competencia) + comum;
    }
    sql.texto += " ORDER BY " + std::to_string(posicao(db.notas(), "created_at")) + " DESC, " +
                 std::to_string(posicao(db.notas(), "id")) + " DESC";
    if (limite) {
        sql.texto += " LIMIT " + p(static_cast<std::int64_t>(*limite));
    }
    sql.parametros = std::move(p.parametros);
    return sql;
}

}  // namespace quenora
