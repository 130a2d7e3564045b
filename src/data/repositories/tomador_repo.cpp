/*
 * Runs two customer lookups on the SELECT text and database handle of the base repository, each
 * confined to one company by a bound parameter.
 */
#include "data/repositories/tomador_repo.h"

#include "core/utils/texto.h"

namespace quenora {

template class BaseAtivoRepo<CatalogoTomadores>;

std::vector<Tomadore> TomadorRepo::buscar(const std::string& termo, std::int64_t empresaId) {
    // The name is compared in its folded form, so the term is folded for "nome_busca" but left as
    // typed for "documento". Ordering by id after the name keeps the cut at the limit stable when
    // customers share a name.
    return _lerTodas(_banco().select(_select() + " WHERE \"ativo\" = 1 AND \"empresa_id\" = ? AND "
                                                 "(\"nome_busca\" LIKE ? OR \"documento\" LIKE ?) "
                                                 "ORDER BY \"nome_razao_social\" ASC, \"id\" ASC LIMIT ?",
                                     {empresaId, "%" + texto::dobrarParaBusca(termo) + "%", "%" + termo + "%",
                                      std::int64_t{kLimiteBusca}}));
}

std::optional<Tomadore> TomadorRepo::obterPorDocumento(std::int64_t empresaId, const std::string& documento) {
    const auto linha = _banco().selectUm(_select() + " WHERE \"empresa_id\" = ? AND \"documento\" = ?",
                                         {empresaId, documento});
    return linha ? std::optional(CatalogoTomadores::ler(*linha)) : std::nullopt;
}

}  // namespace quenora
