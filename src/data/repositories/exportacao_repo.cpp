/*
 * Records each export together with the notes it contained, and turns stored rows into summaries
 * with a readable period. registrar writes the export and its note links in one transaction, then
 * reads the export back; listing goes through the same conversion, so both return the same kind of
 * summary.
 */
#include "data/repositories/exportacao_repo.h"

#include <ctime>
#include <stdexcept>
#include <utility>

#include "data/db/companions.h"

namespace quenora {

// Gives the calendar day in the machine's local time zone, not in UTC. An instant at 01:00 UTC on
// 1 January falls on 31 December where the zone is three hours behind.
std::string ExportacaoResumo::dataIso(DataHora instante) {
    const std::time_t segundos = static_cast<std::time_t>(instante.time_since_epoch().count());
    std::tm local{};
    // localtime_r fills the caller's own buffer, so threads do not share a result; it returns null
    // when the year does not fit in std::tm.
    if (localtime_r(&segundos, &local) == nullptr) {
        throw std::runtime_error("data fora do intervalo: " + std::to_string(segundos));
    }
    char texto[32];
    std::strftime(texto, sizeof texto, "%Y-%m-%d", &local);
    return texto;
}

// Every filter type other than kFiltroCompetencia is treated as a date range. A range needs both
// ends: with only one of them set, the label is the plain "Intervalo".
std::string ExportacaoResumo::periodoLabel() const {
    if (tipoFiltro == kFiltroCompetencia) {
        return "Competência " + competencia.value_or("-");
    }
    if (!dataInicio || !dataFim) {
        return "Intervalo";
    }
    return dataIso(*dataInicio) + " a " + dataIso(*dataFim);
}

ExportacaoRepo::ExportacaoRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

ExportacaoResumo ExportacaoRepo::_toResumo(const Exportacoe& linha) {
    // Values are matched by position, so this order must follow that of ExportacaoResumo.
    return {linha.tipoFiltro, linha.competencia,     linha.dataInicio,
            linha.dataFim,    linha.quantidadeNotas, linha.exportadaEm};
}

ExportacaoResumo ExportacaoRepo::registrar(int ambiente, const std::string& arquivoZipPath,
                                           std::int64_t empresaId, const std::vector<std::int64_t>& notaIds,
                                           std::int64_t quantidadeNotas, int tipoFiltro,
                                           std::optional<std::string> competencia,
                                           std::optional<DataHora> dataInicio,
                                           std::optional<DataHora> dataFim) {
    // The links need the new export's id, so the export goes in first; sharing a transaction means
    // a failed link also undoes the export. quantidadeNotas is stored as given and is not compared
    // with the size of notaIds.
    const auto id = _db->transaction([&] {
        auto dados =
            ExportacoesCompanion::insert(empresaId, ambiente, tipoFiltro, quantidadeNotas, arquivoZipPath);
        dados.competencia = std::move(competencia);
        dados.dataInicio = dataInicio;
        dados.dataFim = dataFim;
        const auto novoId = _db->insert(_db->exportacoes(), dados.valores());
        for (const auto notaId : notaIds) {
            _db->insert(_db->exportacaoNotas(), ExportacaoNotasCompanion::insert(novoId, notaId).valores());
        }
        return novoId;
    });
    // Read back because exportadaEm is part of the summary but is not among the values set here.
    const auto linha = _db->selectUm(
        "SELECT " + _db->exportacoes().colunasSelect() + " FROM \"exportacoes\" WHERE \"id\" = ?", {id});
    return _toResumo(lerExportacoe(linha.value()));
}

// Newest exports come first; those with the same time are ordered by descending id, so the order
// stays stable between calls.
std::vector<ExportacaoResumo> ExportacaoRepo::listarPorAmbiente(int ambiente, std::int64_t empresaId) {
    std::vector<ExportacaoResumo> resumos;
    for (const auto& linha :
         _db->select("SELECT " + _db->exportacoes().colunasSelect() +
                         " FROM \"exportacoes\" WHERE \"empresa_id\" = ? AND \"ambiente\" = ? "
                         "ORDER BY \"exportada_em\" DESC, \"id\" DESC",
                     {empresaId, std::int64_t{ambiente}})) {
        resumos.push_back(_toResumo(lerExportacoe(linha)));
    }
    return resumos;
}

}  // namespace quenora
