/*
 * Adapts the generic active-record repository to services: BaseAtivoRepo is instantiated with a
 * traits struct that supplies the row and companion types, the table, the row reader and the
 * checks.
 */
#pragma once

#include <memory>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/base_ativo_repo.h"
#include "data/repositories/regras_cadastro.h"

namespace quenora {

struct CatalogoServicos {
    using Linha = Servico;
    using Companion = ServicosCompanion;
    static const TabelaDef& tabela(const AppDatabase& db) { return db.servicos(); }
    static constexpr const char* colunaOrdenacao = "descricao";
    static constexpr const char* nomeTipo = "$ServicosTable";
    static Servico ler(const LinhaDb& linha) { return lerServico(linha); }
    // The stored row is ignored because no service rule depends on earlier values.
    static void validar(ServicosCompanion& dados, const std::optional<Servico>&) {
        regras_cadastro::validarServico(dados);
    }
};

// Keeps including files from instantiating the template themselves; they link against the one in
// servico_repo.cpp.
extern template class BaseAtivoRepo<CatalogoServicos>;

// The service catalogue of the companies.
class ServicoRepo : public BaseAtivoRepo<CatalogoServicos> {
  public:
    using BaseAtivoRepo::BaseAtivoRepo;
};

}  // namespace quenora
