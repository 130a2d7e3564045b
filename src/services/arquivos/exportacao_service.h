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

// What an export may leave out. By default every note whose XML is expected (one with a
// stored path or an access key) must be in the zip, or the export fails naming the notes.
struct OpcoesExportacao {
    bool permitirNotasSemXml = false;  // complete anyway, listing the missing ones
};

// Packs a company's notes of one environment into "nfse_export_<suffix>.zip" in the documents
// folder: each note's stored XML under "xmls/" and the summary "resumo.csv"; then records the
// export in the history. An existing file is never replaced: the new zip takes the first free
// name "nfse_export_<suffix> (2).zip", "(3)", ..., so each history entry keeps its own file. The zip is
// written to a temporary file and renamed; the notes' files are read and deflated on worker threads a
// bounded window of entries ahead of the writer (memory does not grow with the number of notes). An
// optional observer follows the progress note by note and may cancel; a cancelled export is a
// failed result with `cancelada` set.
class ExportacaoService {
  public:
    ExportacaoService(std::shared_ptr<NotaRepo> notas, std::shared_ptr<ExportacaoRepo> exportacoes,
                      std::shared_ptr<const Relogio> relogio = Relogio::sistema());

    // Filter errors are thrown (BusinessException "FILTRO_INVALIDO", "PERIODO_VAZIO"); any other
    // failure is a failed result.
    ExportacaoResult exportarPorCompetencia(int ambiente, const std::string& competencia,
                                            std::int64_t empresaId,
                                            ObservadorExportacao* observador = nullptr,
                                            OpcoesExportacao opcoes = {});
    ExportacaoResult exportarPorIntervalo(int ambiente, std::int64_t empresaId, DataHora dataInicio,
                                          DataHora dataFim, ObservadorExportacao* observador = nullptr,
                                          OpcoesExportacao opcoes = {});

    // A range whose end precedes its start: BusinessException "FILTRO_INVALIDO".
    static void exigirIntervaloValido(DataHora dataInicio, DataHora dataFim);

    std::vector<NotaComTomador> filtrar(int ambiente, std::int64_t empresaId, const FiltroExportacao& filtro);

    // Never throws: failures come back as a failed result with the error's text.
    ExportacaoResult gerarZip(const std::string& sufixo, const std::vector<NotaComTomador>& notas,
                              ObservadorExportacao* observador = nullptr, OpcoesExportacao opcoes = {});

  private:
    // `semXml`: ids of the notes left out for want of their XML; none adds no column.
    std::string _gerarCsvResumo(const std::vector<NotaComTomador>& notas,
                                const std::vector<std::int64_t>& semXml) const;
    static std::string _formatarValor(std::int64_t centavos);
    std::string _dataIso(DataHora instante) const;
    ExportacaoResult _exportar(int ambiente, std::int64_t empresaId, const FiltroExportacao& filtro,
                               ModoFiltroExportacao modo, const std::string& sufixo,
                               ObservadorExportacao* observador, OpcoesExportacao opcoes);

    std::shared_ptr<NotaRepo> _notas;
    std::shared_ptr<ExportacaoRepo> _exportacoes;
    std::shared_ptr<const Relogio> _relogio;
};

}  // namespace quenora
