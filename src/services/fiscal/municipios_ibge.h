#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenora {

// The shipped municipality table (tabelas/municipios.json: IBGE code → "Name / UF"), read
// once and shared. A code the table does not hold is no municipality.
class MunicipiosIbge {
  public:
    explicit MunicipiosIbge(std::map<std::string, std::string, std::less<>> nomes);

    // Throws std::runtime_error (file missing or unreadable) or nlohmann::json::exception.
    static std::shared_ptr<const MunicipiosIbge> carregar(const std::filesystem::path& pastaAssets);

    std::optional<std::string> nome(std::string_view codigo) const;
    // Whether the table holds the code; the same as nome(codigo) having a value, without the copy.
    bool contem(std::string_view codigo) const;
    std::size_t tamanho() const { return _nomes.size(); }

  private:
    std::map<std::string, std::string, std::less<>> _nomes;
    // The seven-digit codes as numbers, sorted: every DPS checks three, and a search in one
    // small array touches far less memory than one down the map.
    std::vector<std::uint32_t> _codigosNumericos;
};

}  // namespace quenora
