#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenora {

// Reported after each batch of a sync: "Lote 3 — 150 documentos".
struct SincronizacaoProgresso {
    int lote = 0;
    std::int64_t documentos = 0;  // handled so far in this sync

    bool operator==(const SincronizacaoProgresso&) const = default;
};

// A distributed document the sync passed over, or found suspicious, by its NSU.
struct AvisoSincronizacao {
    std::int64_t nsu = 0;
    std::string motivo;

    bool operator==(const AvisoSincronizacao&) const = default;
};

// What a sync did. Counts are of documents handled in this run (NSU greater than the stored one).
struct SincronizacaoResumo {
    int lotes = 0;
    std::int64_t documentos = 0;
    std::int64_t notasImportadas = 0;            // NFS-e issued elsewhere, now notes of Quenora
    std::int64_t enviosConfirmados = 0;          // drafts whose unanswered send the NFS-e confirmed
    std::int64_t cancelamentosAtualizados = 0;   // known notes whose status the event changed
    std::int64_t eventosRegistrados = 0;         // events recorded on notes already in that status
    std::int64_t documentosComoTomador = 0;      // the company is only the customer
    std::int64_t documentosJaConhecidos = 0;     // notes and events Quenora already had
    std::int64_t documentosIgnorados = 0;        // other document and event kinds, notes of others
    std::int64_t documentosNaoImportados = 0;    // the company's NFS-e that could not become a note
    std::int64_t documentosIlegiveis = 0;        // unreadable content, logged and skipped
    std::int64_t nsuInicial = 0;                 // the stored NSU when the sync started
    std::int64_t ultimoNsu = 0;                  // the stored NSU when it ended
    std::optional<std::string> erro;             // why the sync stopped early; none when complete
    std::vector<AvisoSincronizacao> avisos;      // this run: documents passed over, repeated NSUs
    std::vector<AvisoSincronizacao> pendencias;  // every document passed over and not yet retried

    bool operator==(const SincronizacaoResumo&) const = default;
};

// The texts shared by the command line and the notes list.
// "Lote 3 — 150 documentos" (singular "1 documento").
std::string textoProgresso(const SincronizacaoProgresso& progresso);
// "2 notas importadas, 1 cancelamento atualizado", then the confirmed sends, ", N não
// importadas", ", N ilegíveis" and the documents awaiting a retry (with their NSUs) when there
// were any.
std::string textoResumo(const SincronizacaoResumo& resumo);

}  // namespace quenora
