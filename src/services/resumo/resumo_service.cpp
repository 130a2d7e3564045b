/*
 * Builds the summary of one company in one environment for the twelve months ending in a given
 * competência. resumir validates the month, loads the monthly figures, and derives the 12-month
 * revenue and the year's total from them in memory. It then reads the biggest customers over the
 * same range and finally measures the revenue against the ceiling in force. The ceiling step comes
 * last because it needs both revenue totals.
 */
#include "services/resumo/resumo_service.h"

#include <chrono>
#include <cstdio>

#include "core/errors/app_exception.h"
#include "core/validators/competencia_validator.h"
#include "data/db/database.h"

namespace quenora {

namespace {

// These values are also written as literals in the SQL below (status IN (2, 4, 5) and status = 2),
// so a change here must be made there too.
constexpr int kAutorizada = 2;
constexpr int kCancelada = 4;
constexpr int kSubstituida = 5;

constexpr const char* kCompetenciaInvalida = "Competência inválida: use AAAA-MM (por exemplo, 2025-03).";

// Grouped by status first: the index's order, so no rows are sorted. The ISS due of a note not
// withheld is rounded as a withholding is (half a centavo up).
constexpr const char* kSqlMeses =
    "SELECT status, competencia, COUNT(*), SUM(valor_centavos), "
    "SUM(CASE WHEN iss_retido = 1 THEN COALESCE(iss_retido_centavos, 0) ELSE 0 END), "
    "SUM(CASE WHEN iss_retido = 0 AND base_iss_centavos IS NOT NULL AND aliquota_iss_escalada IS NOT NULL "
    "THEN (base_iss_centavos * aliquota_iss_escalada + 5000) / 10000 ELSE 0 END), "
    "SUM(COALESCE(valor_liquido_centavos, valor_centavos)) FROM notas "
    "WHERE empresa_id = ? AND ambiente = ? AND status IN (2, 4, 5) AND competencia BETWEEN ? AND ? "
    "GROUP BY status, competencia";

// The five biggest groups are picked before the join, so at most five names are looked up. The
// outer query sorts again because a join does not guarantee the subquery's order; tomador_id
// settles ties the same way both times. A customer missing from tomadores keeps its figures under
// an empty name. LIMIT 5 is a literal and has to stay in step with kPrincipaisClientes.
constexpr const char* kSqlPrincipaisClientes =
    "SELECT g.tomador_id, COALESCE(t.nome_razao_social, ''), g.quantidade, g.total FROM ("
    "SELECT tomador_id, COUNT(*) AS quantidade, SUM(valor_centavos) AS total "
    "FROM notas "
    "WHERE empresa_id = ? AND ambiente = ? AND status = 2 AND competencia BETWEEN ? AND ? "
    "GROUP BY tomador_id ORDER BY total DESC, tomador_id LIMIT 5) AS g "
    "LEFT JOIN tomadores AS t ON t.id = g.tomador_id ORDER BY g.total DESC, g.tomador_id";

// Zero padding makes text order equal to date order, which the BETWEEN in both queries relies on,
// and lets _meses match months by plain equality.
std::string textoCompetencia(std::chrono::year_month mes) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(mes.year()),
                  static_cast<unsigned>(mes.month()));
    return texto;
}

// The 12 competências ending in `ate`, oldest first.
std::vector<std::string> competenciasAte(std::chrono::year_month ate) {
    std::vector<std::string> competencias;
    // For 2025-03, i = 11 gives 2024-04 and i = 0 gives 2025-03; the subtraction carries over the
    // year.
    for (int i = ResumoService::kMeses - 1; i >= 0; --i) {
        competencias.push_back(textoCompetencia(ate - std::chrono::months{i}));
    }
    return competencias;
}

// Adds up the months whose text starts with the year and a dash. With twelve months ending in
// 2025-03, only 2025-01 to 2025-03 match "2025-" and the nine months of 2024 are skipped.
TotalAno anoAte(const std::vector<FigurasCompetencia>& meses, int ano) {
    TotalAno total{.ano = ano};
    const std::string prefixo = std::to_string(ano) + "-";
    for (const auto& mes : meses) {
        if (mes.competencia.rfind(prefixo, 0) == 0) {
            total.quantidade += mes.quantidade;
            total.totalCentavos += mes.totalCentavos;
            total.issRetidoCentavos += mes.issRetidoCentavos;
        }
    }
    return total;
}

}  // namespace

ResumoService::ResumoService(std::shared_ptr<AppDatabase> db, TetosSimples tetos)
    : _db(std::move(db)), _tetos(std::move(tetos)) {}

const char* ResumoService::sqlMeses() {
    return kSqlMeses;
}
const char* ResumoService::sqlPrincipaisClientes() {
    return kSqlPrincipaisClientes;
}

Resumo ResumoService::resumir(std::int64_t empresaId, int ambiente, const std::string& competencia) const {
    const auto anoMes = CompetenciaValidator::lerPadrao(competencia);
    // Malformed text is rejected before any query runs, and _teto relies on this when it parses
    // the same text again.
    if (!anoMes) {
        throw ValidationException(kCompetenciaInvalida, {.field = "competencia"});
    }
    const std::chrono::year_month referencia{std::chrono::year{anoMes->ano},
                                             std::chrono::month{static_cast<unsigned>(anoMes->mes)}};
    Resumo resumo;
    resumo.competencia = competencia;
    const auto competencias = competenciasAte(referencia);
    resumo.meses = _meses(empresaId, ambiente, competencias);
    // totalCentavos is filled from authorised notes only, so cancelled and substituted notes stay
    // out of this revenue.
    for (const auto& mes : resumo.meses) {
        resumo.receita12MesesCentavos += mes.totalCentavos;
    }
    // The twelve months end in the competência, so they hold its year up to it: the year's
    // figures need no query of their own.
    resumo.ano = anoAte(resumo.meses, anoMes->ano);
    resumo.principaisClientes =
        _principaisClientes(empresaId, ambiente, competencias.front(), competencias.back());
    resumo.teto = _teto(empresaId, competencia, resumo.receita12MesesCentavos, resumo.ano);
    return resumo;
}

// Creates one zeroed entry per month first, so a month without notes still appears and the order
// is that of the list, not of the query. The query returns up to three rows per month, one per
// status, and each row fills only its own fields. The list must not be empty, as its first and
// last items bound the query.
std::vector<FigurasCompetencia> ResumoService::_meses(std::int64_t empresaId, int ambiente,
                                                      const std::vector<std::string>& competencias) const {
    std::vector<FigurasCompetencia> meses;
    for (const auto& competencia : competencias) {
        meses.push_back({.competencia = competencia});
    }
    _db->selectCada(kSqlMeses, {empresaId, ambiente, competencias.front(), competencias.back()},
                    [&](const LinhaDb& linha) {
                        const auto competencia = linha.ler<std::string>(1);
                        FigurasCompetencia* mes = nullptr;
                        for (auto& m : meses) {
                            if (m.competencia == competencia) {
                                mes = &m;
                            }
                        }
                        // BETWEEN on text also takes malformed values sorting inside the range.
                        if (mes == nullptr) {
                            return;
                        }
                        const auto quantidade = linha.ler<std::int64_t>(2);
                        const auto total = linha.ler<std::int64_t>(3);
                        switch (linha.ler<int>(0)) {
                            case kAutorizada:
                                mes->quantidade = quantidade;
                                mes->totalCentavos = total;
                                mes->issRetidoCentavos = linha.ler<std::int64_t>(4);
                                // The query rounds this per note before summing. A base of 10050
                                // centavos at a scaled rate of 500 gives (5025000 + 5000) / 10000
                                // = 503, where the exact value is 502.5.
                                mes->issDevidoCentavos = linha.ler<std::int64_t>(5);
                                // A note without a stored net value counts here with its full
                                // value.
                                mes->valorLiquidoCentavos = linha.ler<std::int64_t>(6);
                                break;
                            case kCancelada:
                                mes->canceladas = quantidade;
                                mes->canceladasCentavos = total;
                                break;
                            case kSubstituida:
                                mes->substituidas = quantidade;
                                mes->substituidasCentavos = total;
                                break;
                            default:
                                break;
                        }
                    });
    return meses;
}

std::vector<ClienteResumo> ResumoService::_principaisClientes(std::int64_t empresaId, int ambiente,
                                                              const std::string& de,
                                                              const std::string& ate) const {
    std::vector<ClienteResumo> clientes;
    // Columns are read by position, so they must follow the select list of kSqlPrincipaisClientes;
    // the query's order is kept as it is.
    _db->selectCada(kSqlPrincipaisClientes, {empresaId, ambiente, de, ate}, [&](const LinhaDb& linha) {
        clientes.push_back({.tomadorId = linha.ler<std::int64_t>(0),
                            .nome = linha.ler<std::string>(1),
                            .quantidade = linha.ler<std::int64_t>(2),
                            .totalCentavos = linha.ler<std::int64_t>(3)});
    });
    return clientes;
}

// Gives no result when the company's row does not exist or when its option has no ceiling in
// force.
std::optional<SituacaoTeto> ResumoService::_teto(std::int64_t empresaId, const std::string& competencia,
                                                 std::int64_t receita12Meses, const TotalAno& ano) const {
    const auto empresa =
        _db->selectUm("SELECT opcao_simples_nacional FROM empresas WHERE id = ?", {empresaId});
    if (!empresa) {
        return std::nullopt;
    }
    const auto anoMes = CompetenciaValidator::lerPadrao(competencia);
    // The last day of the month decides, so a ceiling that takes effect in mid-month already
    // applies to that whole competência. For 2024-02 this is the 29th.
    const std::chrono::year_month_day ultimoDia{std::chrono::year_month_day_last{
        std::chrono::year{anoMes->ano},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(anoMes->mes)}}}};
    const auto teto = _tetos.vigente(empresa->ler<int>(0), ultimoDia);
    if (!teto) {
        return std::nullopt;
    }
    SituacaoTeto situacao{.teto = *teto};
    // For 2025-03 a calendar-year ceiling is compared with January to March 2025, a twelve-month
    // one with April 2024 to March 2025.
    situacao.receitaCentavos = teto->base == BaseTeto::anoCalendario ? ano.totalCentavos : receita12Meses;
    situacao.fracao =
        static_cast<double>(situacao.receitaCentavos) / static_cast<double>(teto->limiteCentavos);
    // The levels are decided in whole numbers rather than from fracao, so rounding cannot shift a
    // boundary. With a limit of 100000, 79999 is normal, 80000 is atencao (8000000 on both sides)
    // and 100000 is already excedido.
    if (situacao.receitaCentavos >= teto->limiteCentavos) {
        situacao.nivel = SituacaoTeto::Nivel::excedido;
    } else if (situacao.receitaCentavos * 100 >= teto->limiteCentavos * SituacaoTeto::kAtencaoPercentual) {
        situacao.nivel = SituacaoTeto::Nivel::atencao;
    }
    return situacao;
}

}  // namespace quenora
