#include "services/arquivos/danfse_municipios_p.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quenora::danfse {

namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

bool espaco(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// A flat object of strings without escapes, in one pass; nullopt at anything else (escapes,
// nested values, a syntax error), which the general parser then reads or refuses. The general
// parser building a whole document tree cost about ten times more, on every first page.
std::optional<Pares> lerObjetoSimples(std::string_view json) {
    std::size_t pos = 0;
    const auto pular = [&] {
        while (pos < json.size() && espaco(json[pos])) {
            ++pos;
        }
    };
    const auto literal = [&](char c) {
        pular();
        if (pos < json.size() && json[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    const auto texto = [&]() -> std::optional<std::string_view> {
        if (!literal('"')) {
            return std::nullopt;
        }
        const std::size_t inicio = pos;
        while (pos < json.size() && json[pos] != '"') {
            const auto c = static_cast<unsigned char>(json[pos]);
            if (c == '\\' || c < 0x20) {
                return std::nullopt;
            }
            ++pos;
        }
        if (pos == json.size()) {
            return std::nullopt;
        }
        return json.substr(inicio, pos++ - inicio);
    };

    Pares pares;
    if (!literal('{')) {
        return std::nullopt;
    }
    if (!literal('}')) {
        do {
            const auto chave = texto();
            if (!chave || !literal(':')) {
                return std::nullopt;
            }
            const auto valor = texto();
            if (!valor) {
                return std::nullopt;
            }
            pares.emplace_back(*chave, *valor);
        } while (literal(','));
        if (!literal('}')) {
            return std::nullopt;
        }
    }
    pular();
    if (pos != json.size()) {
        return std::nullopt;
    }
    return pares;
}

Pares lerObjetoGeral(std::string_view json) {
    const auto objeto = nlohmann::json::parse(json);
    if (!objeto.is_object()) {
        throw std::runtime_error("Tabela de municípios do DANFSe inválida");
    }
    Pares pares;
    for (const auto& [codigo, nome] : objeto.items()) {
        pares.emplace_back(codigo, nome.get<std::string>());
    }
    return pares;
}

}  // namespace

TabelaMunicipios TabelaMunicipios::ler(std::string_view json) {
    auto simples = lerObjetoSimples(json);
    TabelaMunicipios tabela;
    tabela._nomes = simples ? std::move(*simples) : lerObjetoGeral(json);
    // A repeated code keeps its last name, as the JSON parser does.
    std::reverse(tabela._nomes.begin(), tabela._nomes.end());
    std::stable_sort(tabela._nomes.begin(), tabela._nomes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    tabela._nomes.erase(std::unique(tabela._nomes.begin(), tabela._nomes.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        tabela._nomes.end());
    return tabela;
}

std::optional<std::string_view> TabelaMunicipios::nome(std::string_view codigo) const {
    const auto achado = std::lower_bound(_nomes.begin(), _nomes.end(), codigo,
                                         [](const auto& par, std::string_view c) { return par.first < c; });
    if (achado == _nomes.end() || achado->first != codigo) {
        return std::nullopt;
    }
    return achado->second;
}

}  // namespace quenora::danfse
