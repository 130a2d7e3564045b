/*
 * Builds the progress and summary texts from the counters of a sync, choosing singular or plural
 * for each count. The first two counts of the summary appear even at zero, while the later parts
 * are added only when there is something to tell.
 */
#include "services/sincronizacao/sincronizacao_resumo.h"

namespace quenora {

namespace {

// Only 1 takes the singular, so zero gives "0 documentos".
std::string contagem(std::int64_t n, const char* singular, const char* plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

std::string textoProgresso(const SincronizacaoProgresso& progresso) {
    return "Lote " + std::to_string(progresso.lote) + " — " +
           contagem(progresso.documentos, "documento", "documentos");
}

std::string textoResumo(const SincronizacaoResumo& resumo) {
    std::string texto =
        contagem(resumo.notasImportadas, "nota importada", "notas importadas") + ", " +
        contagem(resumo.cancelamentosAtualizados, "cancelamento atualizado", "cancelamentos atualizados");
    if (resumo.enviosConfirmados > 0) {
        texto += ", " + contagem(resumo.enviosConfirmados, "envio confirmado", "envios confirmados");
    }
    if (resumo.documentosNaoImportados > 0) {
        texto +=
            ", " + contagem(resumo.documentosNaoImportados, "nota não importada", "notas não importadas");
    }
    if (resumo.documentosIlegiveis > 0) {
        texto += ", " + contagem(resumo.documentosIlegiveis, "documento ilegível ignorado",
                                 "documentos ilegíveis ignorados");
    }
    if (!resumo.pendencias.empty()) {
        // Limits the NSUs shown, not the count: seven pending documents give the total 7, the
        // first five NSUs and then "…", while five are listed in full with a plain closing
        // parenthesis.
        constexpr std::size_t kNsusListados = 5;
        texto += ", " +
                 contagem(static_cast<std::int64_t>(resumo.pendencias.size()), "documento não processado",
                          "documentos não processados") +
                 " (NSU ";
        for (std::size_t i = 0; i < resumo.pendencias.size() && i < kNsusListados; ++i) {
            texto += (i == 0 ? "" : ", ") + std::to_string(resumo.pendencias[i].nsu);
        }
        texto += resumo.pendencias.size() > kNsusListados ? ", …)" : ")";
    }
    return texto;
}

}  // namespace quenora
