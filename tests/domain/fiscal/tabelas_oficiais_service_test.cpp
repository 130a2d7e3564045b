/*
 * Exercises the loading of JSON code tables: lists of code and description, and a map from a pair
 * of codes to a tax classification. The service reads a table when it is first asked for and hands
 * back the same pointer afterwards, keeping nothing from a failed read, so the fixture's tests
 * write or remove files between calls. The other tests cover item equality, the shipped assets
 * with a few known entries, and the refusal of a malformed classification.
 */
#include "services/fiscal/tabelas_oficiais_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "services/fiscal/classificacao_ibs_cbs.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

TEST(ItemTabelaTest, IgualdadeEHashSoPeloCodigo) {
    const ItemTabela a{"115011000", "Uma"};
    const ItemTabela b{"115011000", "Outra"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (ItemTabela{"115011001", "Uma"}));
    EXPECT_EQ(std::hash<ItemTabela>{}(a), std::hash<ItemTabela>{}(b));
    EXPECT_EQ(std::unordered_set<ItemTabela>({a, b}).size(), 1u);
    EXPECT_EQ(a.toString(), "115011000 \u2014 Uma");
}

// Tables in a folder of the test's own, so a file can be missing, broken or replaced.
class TabelasEmPastaPropria : public ::testing::Test {
  protected:
    // Declared before the service because members are built in declaration order and the service
    // takes this path. The tabelas folder does not exist yet, so building the service must not
    // need it.
    teste::PastaTemporaria pasta;
    TabelasOficiaisService service{pasta.caminho()};

    void gravar(const std::string& nome, const std::string& conteudo) {
        std::filesystem::create_directories(pasta / "tabelas");
        teste::gravarArquivo(pasta.caminho() / "tabelas" / nome, conteudo);
    }
};

TEST_F(TabelasEmPastaPropria, AparaMantemOrdemEIgnoraOutrosMembros) {
    // The escapes sit in a raw string, so it is the JSON parser that decodes them; trimming must
    // remove the no-break space as well as ASCII blanks. Items keep the file's order, not the
    // order of their codes.
    gravar(
        "nbs.json",
        R"([{"codigo": " 115011000 ", "descricao": "\tB\u00A0", "extra": 1}, {"codigo": "101011100", "descricao": "A"}])");
    const auto nbs = service.nbs();
    ASSERT_EQ(nbs->size(), 2u);
    EXPECT_EQ((*nbs)[0].codigo, "115011000");
    EXPECT_EQ((*nbs)[0].descricao, "B");
    EXPECT_EQ((*nbs)[1].codigo, "101011100");
}

TEST_F(TabelasEmPastaPropria, GuardaPorInstanciaECadaTabelaSeparada) {
    gravar("nbs.json", R"([{"codigo": "1", "descricao": "x"}])");
    gravar("ctribnac.json",
           R"([{"codigo": "010101", "descricao": "y"}, {"codigo": "010201", "descricao": "z"}])");
    const auto primeira = service.nbs();
    std::filesystem::remove(pasta / "tabelas" / "nbs.json");
    EXPECT_EQ(service.nbs(), primeira);
    EXPECT_EQ(service.ctribnac()->size(), 2u);
    // A new instance reads the assets again.
    TabelasOficiaisService outra{pasta.caminho()};
    EXPECT_THROW(outra.nbs(), std::filesystem::filesystem_error);
}

// One instance is used throughout: if any failure were stored, the last read could not return its
// one item. The defects in turn are an absent file, a truncated one, an object instead of an
// array, a numeric code and a missing description.
TEST_F(TabelasEmPastaPropria, FalhaNaoEGuardada) {
    EXPECT_THROW(service.nbs(), std::filesystem::filesystem_error);
    gravar("nbs.json", "[{\"codigo\": \"1\"");
    EXPECT_THROW(service.nbs(), nlohmann::json::parse_error);
    gravar("nbs.json", R"({"codigo": "1", "descricao": "x"})");
    EXPECT_THROW(service.nbs(), nlohmann::json::type_error);
    gravar("nbs.json", R"([{"codigo": 115011000, "descricao": "x"}])");
    EXPECT_THROW(service.nbs(), nlohmann::json::type_error);
    gravar("nbs.json", R"([{"codigo": "115011000"}])");
    EXPECT_THROW(service.nbs(), nlohmann::json::exception);
    gravar("nbs.json", R"([{"codigo": "115011000", "descricao": "ok"}])");
    EXPECT_EQ(service.nbs()->size(), 1u);
}

TEST(TabelasOficiaisServiceTest, AssetsDistribuidos) {
    TabelasOficiaisService service;
    const auto nbs = service.nbs();
    const auto ctribnac = service.ctribnac();
    ASSERT_FALSE(nbs->empty());
    ASSERT_FALSE(ctribnac->empty());
    const auto temCodigo = [](const auto& tabela, const std::string& codigo) {
        // Equality looks at the code alone, so an empty description still finds the item.
        return std::find(tabela.begin(), tabela.end(), ItemTabela{codigo, ""}) != tabela.end();
    };
    EXPECT_TRUE(temCodigo(*nbs, "115021000"));
    EXPECT_TRUE(temCodigo(*ctribnac, "010101"));
    for (const auto& item : *nbs) {
        EXPECT_EQ(item.codigo.size(), 9u) << item.codigo;
    }
    for (const auto& item : *ctribnac) {
        EXPECT_EQ(item.codigo.size(), 6u) << item.codigo;
    }
}

TEST(TabelaClassificacaoIbsCbsTest, AssetTemSoValoresBemFormados) {
    const auto tabela = TabelaClassificacaoIbsCbs::padrao();
    EXPECT_GT(tabela->tamanho(), 900u);
    const auto* classificacao = tabela->procurar("01.01|115021000");
    ASSERT_NE(classificacao, nullptr);
    EXPECT_EQ(*classificacao, (ClassificacaoIbsCbs{"100301", "000", "000001"}));
    EXPECT_EQ(tabela->procurar("01.01|115021001"), nullptr);
}

TEST(TabelaClassificacaoIbsCbsTest, ValorMalformadoRecusaOArquivo) {
    teste::PastaTemporaria pasta;
    // The value has two parts where a classification has three; one such entry refuses the whole
    // file.
    teste::gravarArquivo(pasta / "t.json", R"({"01.01|115021000": "100301-000001"})");
    EXPECT_THROW(TabelaClassificacaoIbsCbs::lerArquivo(pasta / "t.json"), std::invalid_argument);
}

}  // namespace
}  // namespace quenora
