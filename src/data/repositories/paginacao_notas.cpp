#include "data/repositories/paginacao_notas.h"

#include <utility>

#include "core/utils/texto.h"
#include "data/db/caminho_documento.h"
#include "data/repositories/notas_por_competencia.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

constexpr const char* kOrdem = " ORDER BY \"notas\".\"created_at\" DESC, \"notas\".\"id\" DESC LIMIT ?";

bool preenchido(const std::optional<std::string>& filtro) {
    return filtro && !filtro->empty();
}

// The name filter's pattern, folded as the customers' search column is.
std::string contem(const std::string& nome) {
    return "%" + texto::dobrarParaBusca(nome) + "%";
}

// The FROM and WHERE of one way of reaching the rows, with its parameters.
struct Origem {
    std::string from;
    std::string where;
    Parametros parametros;
};

// The same rows as the LIKE, decided once per search instead of once per note.
void filtrarCompetencias(Origem& o, const std::vector<std::string>& competencias) {
    o.where += " AND " + NotasPorCompetencia::emLista(competencias, o.parametros);
}

// Through the customers whose name matches, then their notes of the company and environment
// (and competência) in the index (a name filter drops the notes without a customer anyway).
Origem origemPeloFiltro(const ConsultaNotas& c, const std::optional<std::vector<std::string>>& competencias) {
    Origem o;
    o.from =
        "\"tomadores\" CROSS JOIN \"notas\" INDEXED BY \"idx_notas_tomador_empresa_ambiente\" ON "
        "\"tomadores\".\"id\" = \"notas\".\"tomador_id\"";
    o.where =
        "\"tomadores\".\"nome_busca\" LIKE ? AND \"notas\".\"empresa_id\" = ? AND \"notas\".\"ambiente\" = ?";
    o.parametros = {contem(*c.tomador), c.empresaId, std::int64_t{c.ambiente}};
    if (competencias) {
        o.where += " AND " + NotasPorCompetencia::naFaixa(*competencias, o.parametros);
    }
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
        o.where += " AND \"tomadores\".\"nome_busca\" LIKE ?";
        o.parametros.emplace_back(contem(*c.tomador));
    }
    return o;
}

}  // namespace

PaginacaoNotas::PaginacaoNotas(std::shared_ptr<AppDatabase> db, ConsultaNotas consulta)
    : _db(std::move(db)), _consulta(std::move(consulta)) {}

PaginacaoNotas::Plano PaginacaoNotas::escolherPlano() {
    if (preenchido(_consulta.competencia)) {
        _competencias = NotasPorCompetencia::queCasam(*_db, _consulta.empresaId, _consulta.ambiente,
                                                      *_consulta.competencia);
        if (_competencias->empty()) {
            _esgotada = true;
            return Plano::naOrdem;
        }
    }
    if (preenchido(_consulta.tomador)) {
        // Counting stops at the limit, so the choice itself costs a bounded read.
        const Origem o = origemPeloFiltro(_consulta, _competencias);
        Parametros parametros = o.parametros;
        parametros.emplace_back(kLimiteFiltroSeletivo + 1);
        const auto contagem = _db->selectUm(
            "SELECT COUNT(*) FROM (SELECT 1 FROM " + o.from + " WHERE " + o.where + " LIMIT ?)", parametros);
        if (contagem->ler<std::int64_t>(0) <= kLimiteFiltroSeletivo) {
            return Plano::peloFiltro;
        }
    }
    // A competência long past is reached in the list's order only after every newer note; each
    // competência's own order reaches it at once, however old.
    if (_competencias && _competencias->size() <= NotasPorCompetencia::kMaxCompetencias) {
        return Plano::porCompetencia;
    }
    return Plano::naOrdem;
}

std::vector<NotaComTomador> PaginacaoNotas::proxima(std::size_t limite) {
    std::vector<NotaComTomador> notas;
    if (!_plano) {
        _plano = escolherPlano();
    }
    if (_esgotada || limite == 0) {
        return notas;
    }
    std::string sql;
    Parametros parametros;
    if (*_plano == Plano::porCompetencia) {
        auto intercaladas =
            NotasPorCompetencia::intercaladas(*_db, _consulta, *_competencias, _ultima, limite);
        sql = std::move(intercaladas.texto);
        parametros = std::move(intercaladas.parametros);
    } else {
        Origem o = *_plano == Plano::peloFiltro ? origemPeloFiltro(_consulta, _competencias)
                                                : origemNaOrdem(_consulta, _competencias);
        if (_ultima) {
            o.where += " AND (\"notas\".\"created_at\", \"notas\".\"id\") < (?, ?)";
            o.parametros.emplace_back(paraValorDb(_ultima->first));
            o.parametros.emplace_back(_ultima->second);
        }
        o.parametros.emplace_back(static_cast<std::int64_t>(limite));
        sql = "SELECT " + _db->notas().colunasSelect() + ", \"tomadores\".\"nome_razao_social\" FROM " +
              o.from + " WHERE " + o.where + kOrdem;
        parametros = std::move(o.parametros);
    }
    const auto colunaNome = _db->notas().colunas.size();
    const auto pasta = configuracoes::pastaDocumentos();
    notas.reserve(limite);
    _db->selectCada(sql, parametros, [&](const LinhaDb& linha) {
        notas.push_back({caminho_documento::comArquivosResolvidos(lerNota(linha), pasta),
                         linha.ler<std::optional<std::string>>(colunaNome)});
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
