#pragma once

// Private to DanfsePdfBuilder: the municipality table (IBGE code → "Name / UF") read for the
// DANFSe's few look-ups per page.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenora::danfse {

class TabelaMunicipios {
  public:
    // The JSON object of the table file, code → name. The shipped table (plain strings) is read
    // by a single pass; any other valid JSON object by the general JSON parser. Throws
    // (std::runtime_error, nlohmann::json::exception) when the text is not a JSON object of
    // strings.
    static TabelaMunicipios ler(std::string_view json);

    std::optional<std::string_view> nome(std::string_view codigo) const;

  private:
    // Sorted by code.
    std::vector<std::pair<std::string, std::string>> _nomes;
};

}  // namespace quenora::danfse
