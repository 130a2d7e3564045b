#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

// One line of the export history.
struct ExportacaoResumo {
    static constexpr int kFiltroCompetencia = 1;
    static constexpr int kFiltroIntervalo = 2;

    int tipoFiltro = 0;
    std::optional<std::string> competencia;
    std::optional<DataHora> dataInicio;
    std::optional<DataHora> dataFim;
    std::int64_t quantidadeNotas = 0;
    DataHora exportadaEm{};

    // "Competência 2025-03", "Competência -", "2025-03-01 a 2025-03-31" or "Intervalo".
    std::string periodoLabel() const;

    // The local date of an instant, year-month-day with hyphens.
    static std::string dataIso(DataHora instante);

    bool operator==(const ExportacaoResumo&) const = default;
};

// The exports made (`exportacoes`) and the notes each contained (`exportacao_notas`).
class ExportacaoRepo {
  public:
    explicit ExportacaoRepo(std::shared_ptr<AppDatabase> db);

    // Records an export and its notes in one transaction: a note id that does not exist (or
    // appears twice) rolls the whole record back.
    ExportacaoResumo registrar(int ambiente, const std::string& arquivoZipPath, std::int64_t empresaId,
                               const std::vector<std::int64_t>& notaIds, std::int64_t quantidadeNotas,
                               int tipoFiltro, std::optional<std::string> competencia = std::nullopt,
                               std::optional<DataHora> dataInicio = std::nullopt,
                               std::optional<DataHora> dataFim = std::nullopt);
    // The company's exports in the environment, newest first.
    std::vector<ExportacaoResumo> listarPorAmbiente(int ambiente, std::int64_t empresaId);

  private:
    static ExportacaoResumo _toResumo(const Exportacoe& linha);

    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
