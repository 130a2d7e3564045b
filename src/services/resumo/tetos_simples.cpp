/*
 * Loads the revenue ceilings from a JSON file and picks the one that applies to an option on a
 * given day. carregar checks each row while reading, and a single bad row rejects the whole table
 * with a std::runtime_error. vigente then searches the rows in memory, which are not changed after
 * construction.
 */
#include "services/resumo/tetos_simples.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include <cstdio>

namespace quenora {

namespace {

std::chrono::year_month_day lerDia(const std::string& texto) {
    int ano = 0;
    unsigned mes = 0;
    unsigned dia = 0;
    char resto = 0;
    // The trailing %c detects leftovers: "2025-01-01" converts three items, "2025-01-01x" four and
    // "2025-01" two, so only the first passes.
    if (std::sscanf(texto.c_str(), "%4d-%2u-%2u%c", &ano, &mes, &dia, &resto) != 3) {
        throw std::runtime_error("Data inválida na tabela de limites do Simples Nacional: " + texto);
    }
    const std::chrono::year_month_day ymd{std::chrono::year{ano}, std::chrono::month{mes},
                                          std::chrono::day{dia}};
    // Catches dates that have the right shape but do not exist, such as 2025-02-30.
    if (!ymd.ok()) {
        throw std::runtime_error("Data inválida na tabela de limites do Simples Nacional: " + texto);
    }
    return ymd;
}

BaseTeto lerBase(const std::string& texto) {
    if (texto == "ano") {
        return BaseTeto::anoCalendario;
    }
    if (texto == "12meses") {
        return BaseTeto::dozeMeses;
    }
    throw std::runtime_error("Base inválida na tabela de limites do Simples Nacional: " + texto);
}

}  // namespace

TetosSimples::TetosSimples(std::vector<TetoSimples> tetos) : _tetos(std::move(tetos)) {}

TetosSimples TetosSimples::carregar(const std::filesystem::path& pastaAssets) {
    const auto arquivo = pastaAssets / "tabelas" / "tetos_simples.json";
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("Tabela de limites do Simples Nacional não encontrada: " + arquivo.string());
    }
    std::ostringstream conteudo;
    // An empty file leaves the text empty, which the JSON parser rejects below.
    conteudo << entrada.rdbuf();
    std::vector<TetoSimples> tetos;
    try {
        const auto json = nlohmann::json::parse(conteudo.str());
        for (const auto& linha : json.at("tetos")) {
            TetoSimples teto;
            teto.opcaoSimplesNacional = linha.at("opcao").get<int>();
            teto.nome = linha.at("nome").get<std::string>();
            teto.limiteCentavos = linha.at("limiteCentavos").get<std::int64_t>();
            teto.base = lerBase(linha.at("base").get<std::string>());
            teto.vigenteDesde = lerDia(linha.at("vigenteDesde").get<std::string>());
            // The only optional key: at() throws when one of the others is missing.
            teto.norma = linha.value("norma", "");
            // This error and those of lerBase and lerDia are not JSON exceptions, so they pass the
            // catch below with their own message.
            if (teto.limiteCentavos <= 0) {
                throw std::runtime_error("Limite não positivo");
            }
            tetos.push_back(std::move(teto));
        }
    } catch (const nlohmann::json::exception& erro) {
        throw std::runtime_error("Tabela de limites do Simples Nacional inválida: " +
                                 std::string(erro.what()));
    }
    return TetosSimples(std::move(tetos));
}

// The latest row that has started by dia wins, its first day included. With rows from 2018-01-01
// and 2026-01-01, 2025-12-31 gets the first and 2026-01-01 the second. The rows need no sorting;
// of two with the same day, the earlier in the table is kept.
std::optional<TetoSimples> TetosSimples::vigente(int opcaoSimplesNacional,
                                                 std::chrono::year_month_day dia) const {
    const TetoSimples* escolhido = nullptr;
    for (const auto& teto : _tetos) {
        if (teto.opcaoSimplesNacional == opcaoSimplesNacional && teto.vigenteDesde <= dia &&
            (escolhido == nullptr || teto.vigenteDesde > escolhido->vigenteDesde)) {
            escolhido = &teto;
        }
    }
    return escolhido ? std::optional(*escolhido) : std::nullopt;
}

}  // namespace quenora
