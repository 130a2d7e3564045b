#include "services/fiscal/municipios_ibge.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace quenora {

std::shared_ptr<const MunicipiosIbge> MunicipiosIbge::carregar(const std::filesystem::path& pastaAssets) {
    const auto arquivo = pastaAssets / "tabelas" / "municipios.json";
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("Tabela de municípios não encontrada: " + arquivo.string());
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    const auto json = nlohmann::json::parse(conteudo.str());
    std::map<std::string, std::string, std::less<>> nomes;
    for (const auto& [codigo, nome] : json.items()) {
        nomes.emplace(codigo, nome.get<std::string>());
    }
    return std::make_shared<const MunicipiosIbge>(std::move(nomes));
}

std::optional<std::string> MunicipiosIbge::nome(std::string_view codigo) const {
    const auto achado = _nomes.find(codigo);
    if (achado == _nomes.end()) {
        return std::nullopt;
    }
    return achado->second;
}

}  // namespace quenora
