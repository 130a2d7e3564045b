#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quenora {

// The shipped municipality table (tabelas/municipios.json: IBGE code → "Name / UF"), read
// once and shared. A code the table does not hold is no municipality.
class MunicipiosIbge {
  public:
    explicit MunicipiosIbge(std::map<std::string, std::string, std::less<>> nomes)
        : _nomes(std::move(nomes)) {}

    // Throws std::runtime_error (file missing or unreadable) or nlohmann::json::exception.
    static std::shared_ptr<const MunicipiosIbge> carregar(const std::filesystem::path& pastaAssets);

    std::optional<std::string> nome(std::string_view codigo) const;
    std::size_t tamanho() const { return _nomes.size(); }

  private:
    std::map<std::string, std::string, std::less<>> _nomes;
};

}  // namespace quenora
