#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "services/fiscal/item_tabela.h"
#include "services/fiscal/municipios_ibge.h"

namespace quenora {

// The official NBS and cTribNac tables offered by the service form, and the IBGE municipality
// table the DPS is checked against, read from the shipped assets on first use and held by this
// instance. A failed read holds nothing and throws the
// underlying error (std::filesystem::filesystem_error, nlohmann::json::exception), so the next
// call tries again.
class TabelasOficiaisService {
  public:
    using Tabela = std::shared_ptr<const std::vector<ItemTabela>>;

    // `pastaAssets` is the folder that holds "tabelas/"; by default the application's assets.
    explicit TabelasOficiaisService(std::filesystem::path pastaAssets);
    TabelasOficiaisService();

    Tabela nbs();
    Tabela ctribnac();
    // ISO 3166-1 alpha-2 countries with their Portuguese names (cPais, cPaisResult).
    Tabela paises();
    // Whether `codigo` is a country of that table.
    bool paisConhecido(std::string_view codigo);
    std::shared_ptr<const MunicipiosIbge> municipios();

    // Reads one asset: a JSON array of objects with text members "codigo" and "descricao", both
    // trimmed; order kept.
    static std::vector<ItemTabela> _carregar(const std::filesystem::path& arquivo);

  private:
    Tabela _obter(Tabela& guardada, const char* caminhoRelativo);

    std::filesystem::path _pastaAssets;
    std::mutex _mutex;
    Tabela _nbs;
    Tabela _ctribnac;
    Tabela _paises;
    std::shared_ptr<const MunicipiosIbge> _municipios;
};

}  // namespace quenora
