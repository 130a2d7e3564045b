// The table's quick membership check must agree with its names and with the shipped file as jq
// reads it, for every code and for what is near a code.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "services/fiscal/municipios_ibge.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

const std::filesystem::path kAssets = std::filesystem::path(QUENORA_SOURCE_DIR) / "assets";

TEST(MunicipiosIbge, contemConcordaComONomeEComOArquivo) {
    const auto tabela = MunicipiosIbge::carregar(kAssets);
    const auto listagem =
        teste::executar("jq -r 'keys[]' " + teste::aspas((kAssets / "tabelas" / "municipios.json").string()));
    ASSERT_EQ(listagem.codigo, 0) << listagem.erro;
    std::set<std::string> doArquivo;
    std::istringstream linhas(listagem.saida);
    for (std::string codigo; std::getline(linhas, codigo);) {
        doArquivo.insert(codigo);
    }
    ASSERT_FALSE(doArquivo.empty());

    std::vector<std::string> consultas(doArquivo.begin(), doArquivo.end());
    // Neighbours of each code, and what is near the form of one.
    for (const auto& codigo : doArquivo) {
        const auto numero = std::stoul(codigo);
        consultas.push_back(std::to_string(numero - 1));
        consultas.push_back(std::to_string(numero + 1));
    }
    for (const std::string quaseCodigo : {"", "0", "420540", "42054070", " 4205407", "4205407 ", "42O5407",
                                          "+205407", "0000000", "9999999"}) {
        consultas.push_back(quaseCodigo);
    }
    for (const auto& codigo : consultas) {
        const bool noArquivo = doArquivo.contains(codigo);
        EXPECT_EQ(tabela->contem(codigo), noArquivo) << "'" << codigo << "'";
        EXPECT_EQ(tabela->nome(codigo).has_value(), noArquivo) << "'" << codigo << "'";
    }
}

}  // namespace
}  // namespace quenora
