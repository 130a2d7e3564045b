/*
 * Checks the customer and service catalogues against one shared set of expectations, then the
 * customer search on its own. The two Caso structs hide what differs between the catalogues: how
 * to build a row, read its name, rename it, and which message a missing row gives.
 * CatalogoRepoTest is instantiated once per struct and works through the repository.
 * TomadorBuscaTest instead writes most of its rows directly to the table, so the search is tested
 * on data the repository did not insert.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco_teste.h"
#include "core/errors/app_exception.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora::teste {
namespace {

// What the shared catalogue tests need to know about each catalogue.
struct CasoTomadores {
    using Repo = TomadorRepo;
    // Compared character by character. The dollar sign is plain text in C++ and belongs to the
    // expected message.
    static constexpr const char* kMensagemNaoEncontrado = "$TomadoresTable não encontrado para atualização.";
    static TomadoresCompanion novo(std::int64_t empresaId, const std::string& nome, int n) {
        // The number keeps documents distinct, because a company cannot hold the same document
        // twice. With n = 1 the base is "123451001"; it stays at nine digits up to n = 8999.
        return TomadoresCompanion::insert(empresaId, cpfValido("12345" + std::to_string(1000 + n)), 1, nome,
                                          "Rua A", "10", "Centro", "3550308", "01001000", "SP");
    }
    static std::string nome(const Tomadore& t) { return t.nomeRazaoSocial; }
    // Sets a single field and leaves the others absent, so an update with this companion must not
    // touch them.
    static TomadoresCompanion renomear(const std::string& nome) {
        TomadoresCompanion dados;
        dados.nomeRazaoSocial = nome;
        return dados;
    }
};

// Offers the same static members as CasoTomadores, so the typed tests compile unchanged against
// either. A new catalogue needs another struct of this shape and an entry in Casos.
struct CasoServicos {
    using Repo = ServicoRepo;
    static constexpr const char* kMensagemNaoEncontrado = "$ServicosTable não encontrado para atualização.";
    // The number is unused, since a service built here carries no document that has to be unique.
    static ServicosCompanion novo(std::int64_t empresaId, const std::string& nome, int) {
        return ServicosCompanion::insert(empresaId, nome, "115011000", "010101");
    }
    static std::string nome(const Servico& s) { return s.descricao; }
    static ServicosCompanion renomear(const std::string& nome) {
        ServicosCompanion dados;
        dados.descricao = nome;
        return dados;
    }
};

// Holds two companies, so that tests can show that rows of one do not leak into the listing of the
// other.
template <class Caso>
class CatalogoRepoTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        outraEmpresa = inserirEmpresa("22333444000155", "BETA SA");
        repo = std::make_unique<typename Caso::Repo>(db);
    }

    std::int64_t inserir(std::int64_t empresaId, const std::string& nome) {
        // The counter grows before use, so the first row gets n = 1 and no two rows of a test
        // share a document.
        return repo->inserir(Caso::novo(empresaId, nome, ++sequencia));
    }

    // Keeps the order the repository returned, which lets the callers check sorting as well as
    // content.
    std::vector<std::string> nomesAtivos(std::int64_t empresaId) {
        std::vector<std::string> nomes;
        for (const auto& linha : repo->listarAtivos(empresaId)) {
            nomes.push_back(Caso::nome(linha));
        }
        return nomes;
    }

    std::int64_t empresa = 0;
    std::int64_t outraEmpresa = 0;
    int sequencia = 0;
    std::unique_ptr<typename Caso::Repo> repo;
};

using Casos = ::testing::Types<CasoTomadores, CasoServicos>;
// Generates each typed test once per struct. Inside them members need "this->", because the base
// class depends on the type parameter.
TYPED_TEST_SUITE(CatalogoRepoTest, Casos);

// Five rows go in, unsorted: one is removed and one belongs to the other company, which leaves
// three names to compare.
TYPED_TEST(CatalogoRepoTest, ListarAtivosOrdenaPorBytesESemOsRemovidos) {
    this->inserir(this->empresa, "Beta");
    this->inserir(this->empresa, "alfa");
    const auto gama = this->inserir(this->empresa, "Gama");
    this->inserir(this->empresa, "Ágil");
    this->inserir(this->outraEmpresa, "Alheio");
    EXPECT_EQ(this->repo->remover(gama), 1);

    // Upper case sorts before lower case and the accented letter (bytes C3 81) after both.
    EXPECT_EQ(this->nomesAtivos(this->empresa), (std::vector<std::string>{"Beta", "alfa", "Ágil"}));
}

TYPED_TEST(CatalogoRepoTest, RemoverSoEscondeEDevolveAsLinhasAlteradas) {
    const auto id = this->inserir(this->empresa, "Beta");
    const auto antes = this->repo->obterPorId(id).value();
    EXPECT_TRUE(antes.ativo);

    EXPECT_EQ(this->repo->remover(id), 1);
    // Comparing the whole row, with just the flag changed, also catches a removal that alters any
    // other column.
    auto esperado = antes;
    esperado.ativo = false;
    EXPECT_EQ(this->repo->obterPorId(id), esperado);
    EXPECT_TRUE(this->repo->listarAtivos(this->empresa).empty());
    // An unknown id is reported as zero changed rows, while atualizar throws for the same id.
    EXPECT_EQ(this->repo->remover(999), 0);
    EXPECT_EQ(this->repo->obterPorId(999), std::nullopt);
}

TYPED_TEST(CatalogoRepoTest, InserirComecaAtivoMesmoSePedidoInativo) {
    auto dados = TypeParam::novo(this->empresa, "Beta", 1);
    dados.ativo = false;
    const auto id = this->repo->inserir(dados);
    EXPECT_TRUE(this->repo->obterPorId(id)->ativo);
}

TYPED_TEST(CatalogoRepoTest, AtualizarGravaSoOsValoresPresentes) {
    const auto id = this->inserir(this->empresa, "Beta");
    auto esperado = this->repo->obterPorId(id).value();
    this->repo->atualizar(id, TypeParam::renomear("Beta Renomeado"));
    // The name lives in a different field in each row type. The branch must be chosen at compile
    // time, since the other one would not compile for this type.
    if constexpr (std::is_same_v<TypeParam, CasoTomadores>) {
        esperado.nomeRazaoSocial = "Beta Renomeado";
    } else {
        esperado.descricao = "Beta Renomeado";
    }
    // updated_at untouched: the caller did not give it.
    EXPECT_EQ(this->repo->obterPorId(id), esperado);
    // Nothing present: no error for an existing row.
    this->repo->atualizar(id, {});
    EXPECT_EQ(this->repo->obterPorId(id), esperado);
}

TYPED_TEST(CatalogoRepoTest, AtualizarIdDesconhecidoLancaNaoEncontrado) {
    // The empty companion matters: it has no column to write, yet the missing row must still be
    // noticed.
    for (const auto& dados : {TypeParam::renomear("Qualquer"), typename TypeParam::Repo::Companion{}}) {
        try {
            this->repo->atualizar(999, dados);
            // ADD_FAILURE lets the loop go on to the second companion, whereas FAIL would leave
            // the test.
            ADD_FAILURE() << "esperava NotFoundException";
        } catch (const NotFoundException& erro) {
            EXPECT_EQ(erro.message(), TypeParam::kMensagemNaoEncontrado);
            EXPECT_EQ(erro.code(), std::optional<std::string>("NAO_ENCONTRADO"));
        }
    }
}

TYPED_TEST(CatalogoRepoTest, ComprimentoInvalidoFalhaAntesDeGravar) {
    const auto id = this->inserir(this->empresa, "Beta");
    // Both ends of the allowed length are tried, an empty name on update and 300 characters on
    // insert. The listing afterwards must still hold the original name alone.
    EXPECT_THROW(this->repo->atualizar(id, TypeParam::renomear("")), ValidationException);
    EXPECT_THROW(this->inserir(this->empresa, std::string(300, 'x')), ValidationException);
    EXPECT_EQ(this->nomesAtivos(this->empresa), std::vector<std::string>{"Beta"});
}

// Uses the repository for searching and the inherited helpers for most of the inserts. The second
// company supplies rows that a search must leave out.
class TomadorBuscaTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        outraEmpresa = inserirEmpresa("22333444000155", "BETA SA");
        repo = std::make_unique<TomadorRepo>(db);
    }

    // Searches within the main company and keeps the result order, so the expected vectors below
    // also fix the sorting.
    std::vector<std::string> nomes(const std::string& termo) {
        std::vector<std::string> resultado;
        for (const auto& t : repo->buscar(termo, empresa)) {
            resultado.push_back(t.nomeRazaoSocial);
        }
        return resultado;
    }

    std::int64_t empresa = 0;
    std::int64_t outraEmpresa = 0;
    std::unique_ptr<TomadorRepo> repo;
};

// A name is found without regard to case or accents, also after it is renamed.
TEST_F(TomadorBuscaTest, BuscaPeloNomeSemCaixaNemAcentos) {
    // These rows bypass the repository, so matching without accents cannot rely on anything that
    // repo->inserir would prepare.
    inserirTomador(empresa, "11122233344", "Comércio Exemplo Ltda");
    const auto renomeado = inserirTomador(empresa, "55566677788", "Padaria");
    inserirTomador(empresa, "99912399900", "Zeca");
    TomadoresCompanion novoNome;
    novoNome.nomeRazaoSocial = "AÇOUGUE SÃO JOÃO";
    repo->atualizar(renomeado, novoNome);

    for (const char* termo : {"comercio", "COMÉRCIO", "comércio"}) {
        EXPECT_EQ(nomes(termo), std::vector<std::string>{"Comércio Exemplo Ltda"}) << termo;
    }
    EXPECT_EQ(nomes("sao joao"), std::vector<std::string>{"AÇOUGUE SÃO JOÃO"});
    // The old name must stop matching, which would fail if the search still used text kept from
    // before the rename.
    EXPECT_EQ(nomes("Padaria"), std::vector<std::string>{});
}

TEST_F(TomadorBuscaTest, BuscaPorParteDoNomeOuDoDocumento) {
    inserirTomador(empresa, "99912399900", "Zeca");
    inserirTomador(empresa, "11122233344", "Loja 123");
    inserirTomador(empresa, "55566677788", "Maria");
    // This document and the next one both contain 123, so they would show up if the active flag or
    // the company were ignored.
    inserirTomador(empresa, "00012300000", "Removido", false);
    inserirTomador(outraEmpresa, "12312312312", "De outra empresa");

    // "Loja 123" matches by name and Zeca by the document 99912399900. Maria matches by neither.
    EXPECT_EQ(nomes("123"), (std::vector<std::string>{"Loja 123", "Zeca"}));
    EXPECT_EQ(nomes("maria"), std::vector<std::string>{"Maria"});  // ASCII case ignored
    EXPECT_EQ(nomes("LOJA"), std::vector<std::string>{"Loja 123"});
    // An empty term places no limit on the name, so the company's active customers come back in
    // name order.
    EXPECT_EQ(nomes(""), (std::vector<std::string>{"Loja 123", "Maria", "Zeca"}));
}

TEST_F(TomadorBuscaTest, CuringasDoTermoValemComoCuringas) {
    inserirTomador(empresa, "11122233344", "Ana Souza");
    inserirTomador(empresa, "55566677788", "Ana_Lima");
    inserirTomador(empresa, "99988877766", "100% Digital");

    // The underscore stands for any one character: here it matches the space in "Ana Souza", and
    // below the real underscore in "Ana_Lima".
    EXPECT_EQ(nomes("a_s"), std::vector<std::string>{"Ana Souza"});
    EXPECT_EQ(nomes("a_l"), std::vector<std::string>{"Ana_Lima"});
    EXPECT_EQ(nomes("%"), (std::vector<std::string>{"100% Digital", "Ana Souza", "Ana_Lima"}));
    // The percent sign spans any run of characters, so 0 and D need not be adjacent.
    EXPECT_EQ(nomes("0%D"), std::vector<std::string>{"100% Digital"});
}

TEST_F(TomadorBuscaTest, DevolveNoMaximo20PorNome) {
    // Inserting from 25 down to 1 makes insertion order the reverse of name order. A limit applied
    // before sorting would keep the wrong twenty.
    for (int i = 25; i >= 1; --i) {
        char nome[16];
        // The zero padding makes text order agree with numeric order: "Cliente 02" sorts before
        // "Cliente 10".
        std::snprintf(nome, sizeof nome, "Cliente %02d", i);
        // Adding 10 keeps the suffix at two digits, 11 to 35, so each document has 11 digits and
        // is unique.
        inserirTomador(empresa, "123456789" + std::to_string(10 + i), nome);
    }
    const auto achados = nomes("Cliente");
    // Stops the test on a wrong size, because front() and back() are undefined on an empty vector.
    ASSERT_EQ(achados.size(), 20u);
    EXPECT_EQ(achados.front(), "Cliente 01");
    EXPECT_EQ(achados.back(), "Cliente 20");
}

TEST_F(TomadorBuscaTest, DocumentoDeTomadorRemovidoNaoPodeVoltar) {
    const auto id = repo->inserir(TomadoresCompanion::insert(empresa, "12345678909", 1, "Ana", "Rua A", "1",
                                                             "Centro", "3550308", "01001000", "SP"));
    // Removal hides the row but keeps it in the table, so its document still counts for the
    // uniqueness constraint.
    repo->remover(id);
    try {
        repo->inserir(TomadoresCompanion::insert(empresa, "12345678909", 1, "Ana de novo", "Rua A", "1",
                                                 "Centro", "3550308", "01001000", "SP"));
        FAIL() << "esperava a restrição de unicidade";
    } catch (const DatabaseException& erro) {
        // Tells a broken constraint apart from other database failures, which would also arrive as
        // DatabaseException.
        EXPECT_TRUE(erro.violouRestricao());
    }
    // The same document in another company is fine.
    EXPECT_GT(repo->inserir(TomadoresCompanion::insert(outraEmpresa, "12345678909", 1, "Ana", "Rua A", "1",
                                                       "Centro", "3550308", "01001000", "SP")),
              0);
}

}  // namespace
}  // namespace quenora::teste
