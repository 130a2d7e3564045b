#include "services/arquivos/danfse_municipios_p.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace quenora::danfse {

namespace {

bool espaco(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Code and name as stretches of the text read.
using Par = std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>;

// A flat object of strings without escapes, in one pass; nullopt at anything else (escapes,
// nested values, a syntax error), which the general parser then reads or refuses. The general
// parser building a whole document tree cost several times more, on every first page.
std::optional<std::vector<Par>> lerObjetoSimples(std::string_view json) {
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
    const auto texto = [&]() -> std::optional<std::pair<std::size_t, std::size_t>> {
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
        return std::pair(inicio, pos++ - inicio);
    };

    std::vector<Par> pares;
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

// Any JSON object of strings: its keys and values appended to `textos`.
std::vector<Par> lerObjetoGeral(std::string_view json, std::string& textos) {
    const auto objeto = nlohmann::json::parse(json);
    if (!objeto.is_object()) {
        throw std::runtime_error("Tabela de municípios do DANFSe inválida");
    }
    textos.clear();
    std::vector<Par> pares;
    const auto guardar = [&textos](const std::string& valor) {
        const std::size_t inicio = textos.size();
        textos += valor;
        return std::pair(inicio, valor.size());
    };
    for (const auto& [codigo, nome] : objeto.items()) {
        const auto trechoCodigo = guardar(codigo);
        pares.emplace_back(trechoCodigo, guardar(nome.get<std::string>()));
    }
    return pares;
}

}  // namespace

TabelaMunicipios TabelaMunicipios::ler(std::string json) {
    TabelaMunicipios tabela;
    auto pares = lerObjetoSimples(json);
    if (pares) {
        tabela._textos = std::move(json);
    } else {
        pares = lerObjetoGeral(json, tabela._textos);
    }
    tabela._entradas.reserve(pares->size());
    for (const auto& [codigo, nome] : *pares) {
        tabela._entradas.push_back({{codigo.first, codigo.second}, {nome.first, nome.second}});
    }
    const auto menor = [&tabela](const Entrada& a, const Entrada& b) {
        return tabela.texto(a.codigo) < tabela.texto(b.codigo);
    };
    // The shipped table comes sorted, without repeated codes.
    const auto naoCrescente = [&](const Entrada& a, const Entrada& b) { return !menor(a, b); };
    if (std::adjacent_find(tabela._entradas.begin(), tabela._entradas.end(), naoCrescente) !=
        tabela._entradas.end()) {
        // A repeated code keeps its last name, as the JSON parser does.
        std::reverse(tabela._entradas.begin(), tabela._entradas.end());
        std::stable_sort(tabela._entradas.begin(), tabela._entradas.end(), menor);
        const auto igual = [&](const Entrada& a, const Entrada& b) { return !menor(a, b) && !menor(b, a); };
        tabela._entradas.erase(std::unique(tabela._entradas.begin(), tabela._entradas.end(), igual),
                               tabela._entradas.end());
    }
    return tabela;
}

std::optional<std::string_view> TabelaMunicipios::nome(std::string_view codigo) const {
    const auto achado =
        std::lower_bound(_entradas.begin(), _entradas.end(), codigo,
                         [this](const Entrada& e, std::string_view c) { return texto(e.codigo) < c; });
    if (achado == _entradas.end() || texto(achado->codigo) != codigo) {
        return std::nullopt;
    }
    return texto(achado->nome);
}

}  // namespace quenora::danfse
