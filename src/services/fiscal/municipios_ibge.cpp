/*
 * Loads the municipality table from the assets folder and answers lookups by code. The names stay
 * in a map, and the constructor derives from it a sorted array of the seven-digit codes, which
 * serves the membership test. Nothing changes either one after construction, so the two stay in
 * step.
 */
#include "services/fiscal/municipios_ibge.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace quenora {

namespace {

// A code of exactly seven digits as a number; none otherwise.
std::optional<std::uint32_t> codigoNumerico(std::string_view codigo) {
    // The fixed length keeps the conversion unambiguous: "0012345" and "12345" would give the same
    // number, but the second is refused. Seven digits also fit easily in 32 bits.
    if (codigo.size() != 7) {
        return std::nullopt;
    }
    std::uint32_t valor = 0;
    for (const char c : codigo) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        valor = valor * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return valor;
}

}  // namespace

MunicipiosIbge::MunicipiosIbge(std::map<std::string, std::string, std::less<>> nomes)
    : _nomes(std::move(nomes)) {
    for (const auto& [codigo, nome] : _nomes) {
        // A key of another shape is left out of the array and remains reachable through the map.
        if (const auto numero = codigoNumerico(codigo)) {
            _codigosNumericos.push_back(*numero);
        }
    }
    // binary_search in contem gives wrong answers on an unsorted array.
    std::sort(_codigosNumericos.begin(), _codigosNumericos.end());
}

std::shared_ptr<const MunicipiosIbge> MunicipiosIbge::carregar(const std::filesystem::path& pastaAssets) {
    const auto arquivo = pastaAssets / "tabelas" / "municipios.json";
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("Tabela de municípios não encontrada: " + arquivo.string());
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    // Throws on malformed or empty content. A name that is not text makes get throw further down,
    // so no partly filled table is returned.
    const auto json = nlohmann::json::parse(conteudo.str());
    std::map<std::string, std::string, std::less<>> nomes;
    for (const auto& [codigo, nome] : json.items()) {
        nomes.emplace(codigo, nome.get<std::string>());
    }
    return std::make_shared<const MunicipiosIbge>(std::move(nomes));
}

bool MunicipiosIbge::contem(std::string_view codigo) const {
    // The array holds the seven-digit keys of the map, so its answer is final. Only codes of
    // another shape go on to the map.
    if (const auto numero = codigoNumerico(codigo)) {
        return std::binary_search(_codigosNumericos.begin(), _codigosNumericos.end(), *numero);
    }
    return _nomes.find(codigo) != _nomes.end();
}

std::optional<std::string> MunicipiosIbge::nome(std::string_view codigo) const {
    // std::less<> lets the map compare with a string_view directly, without building a temporary
    // string.
    const auto achado = _nomes.find(codigo);
    if (achado == _nomes.end()) {
        return std::nullopt;
    }
    return achado->second;
}

}  // namespace quenora
