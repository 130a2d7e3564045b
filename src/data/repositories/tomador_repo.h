#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"
#include "data/repositories/base_ativo_repo.h"
#include "data/repositories/regras_cadastro.h"

namespace quenora {

struct CatalogoTomadores {
    using Linha = Tomadore;
    using Companion = TomadoresCompanion;
    static const TabelaDef& tabela(const AppDatabase& db) { return db.tomadores(); }
    static constexpr const char* colunaOrdenacao = "nome_razao_social";
    static constexpr const char* nomeTipo = "$TomadoresTable";
    static Tomadore ler(const LinhaDb& linha) { return lerTomadore(linha); }
    static void validar(TomadoresCompanion& dados, const std::optional<Tomadore>& atual) {
        regras_cadastro::validarTomador(dados, atual);
    }
};

extern template class BaseAtivoRepo<CatalogoTomadores>;

// The customers of the companies.
class TomadorRepo : public BaseAtivoRepo<CatalogoTomadores> {
  public:
    static constexpr int kLimiteBusca = 20;

    using BaseAtivoRepo::BaseAtivoRepo;

    // Active customers of the company whose name or document contains `termo`, by name, at
    // most 20. The term goes into the LIKE pattern unchanged: "%" and "_" act as wildcards.
    std::vector<Tomadore> buscar(const std::string& termo, std::int64_t empresaId);

    // The company's customer with that document (digits), active or removed.
    std::optional<Tomadore> obterPorDocumento(std::int64_t empresaId, const std::string& documento);
};

}  // namespace quenora
