#include "data/repositories/tomador_repo.h"

namespace quenora {

template class BaseAtivoRepo<CatalogoTomadores>;

std::vector<Tomadore> TomadorRepo::buscar(const std::string& termo, std::int64_t empresaId) {
    const std::string padrao = "%" + termo + "%";
    return _lerTodas(_banco().select(_select() + " WHERE \"ativo\" = 1 AND \"empresa_id\" = ? AND "
                                                 "(\"nome_razao_social\" LIKE ? OR \"documento\" LIKE ?) "
                                                 "ORDER BY \"nome_razao_social\" ASC, \"id\" ASC LIMIT ?",
                                     {empresaId, padrao, padrao, std::int64_t{kLimiteBusca}}));
}

std::optional<Tomadore> TomadorRepo::obterPorDocumento(std::int64_t empresaId, const std::string& documento) {
    const auto linha = _banco().selectUm(_select() + " WHERE \"empresa_id\" = ? AND \"documento\" = ?",
                                         {empresaId, documento});
    return linha ? std::optional(CatalogoTomadores::ler(*linha)) : std::nullopt;
}

}  // namespace quenora
