/*
 * Removes a customer or service only when its note count is zero, and words the refusal otherwise.
 */
#include "data/repositories/remocao_cadastro.h"

#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora {

namespace {

// Works for both repositories because it only needs remover(id). An empty result means remover was
// called; a count means it was not, and can go straight to mensagemRemocaoComNotas.
std::optional<std::int64_t> removerSeSemNotas(std::int64_t notas, auto& repo, std::int64_t id) {
    if (notas > 0) {
        return notas;
    }
    repo.remover(id);
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> removerTomadorSemNotas(NotaRepo& notas, TomadorRepo& tomadores, std::int64_t id) {
    return removerSeSemNotas(notas.contarPorTomador(id), tomadores, id);
}

std::optional<std::int64_t> removerServicoSemNotas(NotaRepo& notas, ServicoRepo& servicos, std::int64_t id) {
    return removerSeSemNotas(notas.contarPorServico(id), servicos, id);
}

std::string mensagemRemocaoComNotas(std::string_view nome, std::int64_t notas) {
    return "\"" + std::string(nome) + "\" possui " + std::to_string(notas) + " nota(s) associada(s).";
}

}  // namespace quenora
