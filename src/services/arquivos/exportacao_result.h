#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenora {

// The two ways of choosing the notes to export; the history records them as 1 and 2.
enum class ModoFiltroExportacao { competencia = 1, intervalo = 2 };

// Outcome of one export.
struct ExportacaoResult {
    bool sucesso = false;
    std::optional<std::string> caminhoArquivo;
    std::optional<std::string> mensagemErro;
    std::optional<std::int64_t> quantidadeNotas;  // every note selected, with or without an XML file
    bool cancelada = false;                       // stopped by its observer: nothing was written
    // Notes whose XML should be in the zip but could not be found (ids, in selection order).
    // Only an export that allows it succeeds with any; resumo.csv marks them.
    std::vector<std::int64_t> notasSemXml;

    bool operator==(const ExportacaoResult&) const = default;
};

}  // namespace quenora
