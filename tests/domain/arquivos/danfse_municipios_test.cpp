/*
 * Holds TabelaMunicipios to the meaning of JSON: a text given to ler must answer nome with the
 * value a general parser would give, and a broken text must make ler throw. The shipped table is
 * compared entry by entry with nlohmann::json, while small hand-written texts cover escapes, key
 * order, repeats and spacing. A code the table lacks gives an empty optional, not an exception.
 */
#include "services/arquivos/danfse_municipios_p.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/ambiente_teste.h"

namespace quenora::danfse {
namespace {

// Every entry of the shipped table reads as the general JSON parser reads it.
TEST(TabelaMunicipios, TabelaDistribuidaIgualAoParserJson) {
    const std::string texto =
        teste::lerArquivo(std::filesystem::path(QUENORA_SOURCE_DIR) / "assets/tabelas/municipios.json");
    const auto tabela = TabelaMunicipios::ler(texto);
    const auto referencia = nlohmann::json::parse(texto);
    // Without this floor, an empty or shortened table would let the loop pass with little or
    // nothing compared.
    ASSERT_GT(referencia.size(), 5000U);
    for (const auto& [codigo, nome] : referencia.items()) {
        EXPECT_EQ(tabela.nome(codigo).value_or("<ausente>"), nome.get<std::string>()) << codigo;
    }
    EXPECT_EQ(tabela.nome("9999999"), std::nullopt);
    // The first six digits of the code 3550308: a lookup that accepted a prefix would fail here.
    EXPECT_EQ(tabela.nome("355030"), std::nullopt);
}

struct CasoTabela {
    std::string nome;
    std::string json;
    std::string codigo;
    std::optional<std::string> esperado;

    friend void PrintTo(const CasoTabela& caso, std::ostream* saida) { *saida << caso.nome; }
};

class TabelaMunicipiosCasos : public testing::TestWithParam<CasoTabela> {};

TEST_P(TabelaMunicipiosCasos, LeComoJson) {
    const auto& caso = GetParam();
    const auto tabela = TabelaMunicipios::ler(caso.json);
    const auto nome = tabela.nome(caso.codigo);
    EXPECT_EQ(nome ? std::optional<std::string>(*nome) : std::nullopt, caso.esperado);
}

// A repeated key keeps its last value: "1" is first "a", then "c", and the lookup must give "c".
INSTANTIATE_TEST_SUITE_P(
    Casos, TabelaMunicipiosCasos,
    testing::Values(CasoTabela{"simples", R"({"3550308": "São Paulo / SP", "4205407": "Florianópolis / SC"})",
                               "4205407", "Florianópolis / SC"},
                    CasoTabela{"vazia", " { } ", "4205407", std::nullopt},
                    CasoTabela{"escapes", R"({"3550308": "S\u00e3o Paulo \/ SP \"capital\""})", "3550308",
                               "São Paulo / SP \"capital\""},
                    CasoTabela{"chave_com_escape", R"({"35\u00350308": "São Paulo / SP"})", "3550308",
                               "São Paulo / SP"},
                    CasoTabela{"fora_de_ordem", R"({"3": "c", "1": "a", "2": "b"})", "2", "b"},
                    CasoTabela{"repetida_vale_a_ultima", R"({"1": "a", "2": "b", "1": "c"})", "1", "c"},
                    CasoTabela{"espacos_e_quebras", "\n\t{\r\n \"1\"\t:\n\"a\" ,\"2\":\"b\"}\n", "2", "b"}),
    [](const testing::TestParamInfo<CasoTabela>& info) { return info.param.nome; });

// Not an object of strings, or not JSON at all: refused (the DANFSe reports the asset).
class TabelaMunicipiosInvalida : public testing::TestWithParam<std::string> {};

TEST_P(TabelaMunicipiosInvalida, Recusada) {
    EXPECT_ANY_THROW(TabelaMunicipios::ler(GetParam()));
}

// The last text has a raw line break inside a string, which JSON allows only as an escape; the one
// before it is a complete object followed by stray text.
INSTANTIATE_TEST_SUITE_P(Casos, TabelaMunicipiosInvalida,
                         testing::Values("", "[]", R"(["1", "a"])", R"({"1": 2})", R"({"1": "a")",
                                         R"({"1": "a",})", R"({"1": "a"} x)", "{\"1\": \"a\nb\"}"));

}  // namespace
}  // namespace quenora::danfse
