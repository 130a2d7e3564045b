/*
 * Resolves a cancellation code, given as a number or as text, to its entry in
 * kMotivosCancelamento. Both overloads end in the same refusal, whose message is built from that
 * table, so a reason added there is accepted and listed in the message with no change here.
 */
#include "services/emissao/motivo_cancelamento.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/errors/app_exception.h"

namespace quenora {

namespace {

// Three entries are joined as "1 (…), 2 (…) ou 9 (…)": no separator before the first, " ou "
// before the last.
[[noreturn]] void recusar(std::string_view informado) {
    std::string admitidos;
    for (std::size_t i = 0; i < kMotivosCancelamento.size(); ++i) {
        const auto& m = kMotivosCancelamento[i];
        admitidos += std::string(i == 0                                 ? ""
                                 : i + 1 == kMotivosCancelamento.size() ? " ou "
                                                                        : ", ") +
                     std::to_string(m.codigo) + " (" + std::string(m.descricao) + ")";
    }
    ValidacaoDetalhes detalhes;
    detalhes.field = "codigoMotivo";
    throw ValidationException(
        "Código do motivo de cancelamento inválido: " + std::string(informado) + ". Use " + admitidos + ".",
        std::move(detalhes));
}

}  // namespace

MotivoCancelamento exigirMotivoCancelamento(int codigo) {
    const auto* motivo = std::find_if(kMotivosCancelamento.begin(), kMotivosCancelamento.end(),
                                      [codigo](const MotivoCancelamento& m) { return m.codigo == codigo; });
    if (motivo == kMotivosCancelamento.end()) {
        recusar(std::to_string(codigo));
    }
    return *motivo;
}

// Compares against the exact decimal text, so "01", " 1" and an empty text are refused instead of
// being parsed.
MotivoCancelamento exigirMotivoCancelamento(std::string_view codigo) {
    for (const auto& motivo : kMotivosCancelamento) {
        if (codigo == std::to_string(motivo.codigo)) {
            return motivo;
        }
    }
    recusar(codigo);
}

}  // namespace quenora
