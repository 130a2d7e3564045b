#pragma once

// Private to DanfsePdfBuilder: the municipality table (IBGE code → "Name / UF") read for the
// DANFSe's few look-ups per page.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenora::danfse {

class TabelaMunicipios {
  public:
    // The JSON object of the table file, code → name. The shipped table (plain strings) is read
    // by a single pass; any other valid JSON object by the general JSON parser. Throws
    // (std::runtime_error, nlohmann::json::exception) when the text is not a JSON object of
    // strings.
    static TabelaMunicipios ler(std::string json);

    std::optional<std::string_view> nome(std::string_view codigo) const;

  private:
    struct Trecho {
        std::size_t inicio = 0;
        std::size_t tamanho = 0;
    };
    struct Entrada {
        Trecho codigo;
        Trecho nome;
    };

    std::string_view texto(Trecho trecho) const {
        return std::string_view(_textos).substr(trecho.inicio, trecho.tamanho);
    }

    // Codes and names are stretches of one text (the file's own when it has no escapes), so
    // the table costs no allocation per entry.
    std::string _textos;
    std::vector<Entrada> _entradas;  // sorted by code, one per code
};

}  // namespace quenora::danfse
