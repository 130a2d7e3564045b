#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/rows.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "platform/relogio.h"
#include "services/arquivos/exportacao_result.h"
#include "services/arquivos/observador_exportacao.h"

namespace quenora {

// The notes to export: a competência (matched as a part of the note's), or a creation range.
struct FiltroExportacao {
    std::optional<std::string> competencia;
    std::optional<DataHora> dataInicio;
    std::optional<DataHora> dataFim;
};

// Packs a company's notes of one environment into "nfse_export_<suffix>.zip" in the documents
// folder: each note's stored XML under "xmls/" and the summary "resumo.csv"; then records the
// export in the history. The zip is written to a temporary file and renamed, reading the
// notes' files one at a time (memory does not grow with their size). An optional observer
// follows the progress note by note and may cancel; a cancelled export is a failed result
// with `cancelada` set.
class ExportacaoService {
  public:
    ExportacaoService(std::shared_ptr<NotaRepo> notas, std::shared_ptr<ExportacaoRepo> exportacoes,
                      std::shared_ptr<const Relogio> relogio = Relogio::sistema());

    // Filter errors are thrown (BusinessException "FILTRO_INVALIDO", "PERIODO_VAZIO"); any other
    // failure is a failed result.
    ExportacaoResult exportarPorCompetencia(int ambiente, const std::string& competencia,
                                            std::int64_t empresaId,
                                            ObservadorExportacao* observador = nullptr);
    ExportacaoResult exportarPorIntervalo(int ambiente, std::int64_t empresaId, DataHora dataInicio,
                                          DataHora dataFim, ObservadorExportacao* observador = nullptr);

    // A range whose end precedes its start: BusinessException "FILTRO_INVALIDO".
    static void exigirIntervaloValido(DataHora dataInicio, DataHora dataFim);

    std::vector<NotaComTomador> filtrar(int ambiente, std::int64_t empresaId, const FiltroExportacao& filtro);

    // Never throws: failures come back as a failed result with the error's text.
    ExportacaoResult gerarZip(const std::string& sufixo, const std::vector<NotaComTomador>& notas,
                              ObservadorExportacao* observador = nullptr);

  private:
    std::string _gerarCsvResumo(const std::vector<NotaComTomador>& notas) const;
    static std::string _formatarValor(std::int64_t centavos);
    std::string _dataIso(DataHora instante) const;
    ExportacaoResult _exportar(int ambiente, std::int64_t empresaId, const FiltroExportacao& filtro,
                               ModoFiltroExportacao modo, const std::string& sufixo,
                               ObservadorExportacao* observador);

    std::shared_ptr<NotaRepo> _notas;
    std::shared_ptr<ExportacaoRepo> _exportacoes;
    std::shared_ptr<const Relogio> _relogio;
};

}  // namespace quenora
