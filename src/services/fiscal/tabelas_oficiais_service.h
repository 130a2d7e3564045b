#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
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
    std::shared_ptr<const MunicipiosIbge> _municipios;
};

}  // namespace quenora
