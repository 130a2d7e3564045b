#include "data/repositories/paginacao_notas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora::teste {
namespace {

using Plano = PaginacaoNotas::Plano;

// A company's notes over 16 competências across two year boundaries (2022-11 .. 2024-02),
// created out of competência order and four at each creation time, so that the list's order
// interleaves competências and ties are decided by id. Written by one statement.
class PaginacaoNotasTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        outra = inserirEmpresa("22333444000155", "BETA SA");
        std::vector<std::int64_t> tomadores;
        db->transaction([&] {
            for (int k = 0; k < 40; ++k) {
                char documento[16];
                std::snprintf(documento, sizeof documento, "%011d", 20000000 + k);
                tomadores.push_back(inserirTomador(
                    empresa, documento, "Cliente " + std::to_string(k) + (k % 2 == 0 ? " Silva" : " Souza")));
            }
        });
        raro = inserirTomador(empresa, "98765432100", "Raro 100% a_b");
        db->execute(
            "WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 5999) "
            "INSERT INTO notas (empresa_id, ambiente, numero_dps, competencia, tomador_id, "
            "descricao_servico, "
            "codigo_nbs, codigo_trib_iss, valor_centavos, created_at) "
            "SELECT ?1, 2, i + 1, printf('%04d-%02d', 2022 + (10 + (i * 31) % 16) / 12, (10 + (i * 31) % 16) "
            "% 12 "
            "+ 1), ?2 + (i * 13) % 40, 'Serviço', '115011000', '010101', 10000, 1672531200 + ((i * 7919) % "
            "1500) "
            "* 60 FROM seq",
            {empresa, tomadores.front()});
        std::int64_t numero = 10000;
        for (const char* competencia : {"2023-06", "2024-02", "2022-12"}) {
            inserirNota({.empresaId = empresa,
                         .tomadorId = raro,
                         .numeroDps = numero++,
                         .competencia = competencia,
                         .createdAt = DataHora(std::chrono::seconds(1672531200 + 60 * 700))});
        }
        // Same company in the other environment, and another company with a competência of its
        // own: never listed, and their competências never searched.
        const auto deOutra = inserirTomador(outra, "11111111111", "Cliente Silva de fora");
        for (const char* competencia : {"2021-05", "2023-06"}) {
            inserirNota({.empresaId = outra,
                         .tomadorId = deOutra,
                         .numeroDps = numero++,
                         .competencia = competencia});
            inserirNota({.empresaId = empresa,
                         .tomadorId = raro,
                         .numeroDps = numero++,
                         .ambiente = 1,
                         .competencia = competencia});
        }
        repo = std::make_unique<NotaRepo>(db);
    }

    // The list's meaning written as one plain query: LIKE "%text%" on the note's competência
    // and on its customer's name, newest first, ties by id.
    std::vector<NotaComTomador> esperado(const ConsultaNotas& c) {
        std::vector<NotaComTomador> notas;
        for (const auto& linha :
             db->select("SELECT notas.id, tomadores.nome_razao_social FROM notas LEFT JOIN tomadores ON "
                        "tomadores.id = notas.tomador_id WHERE notas.empresa_id = ?1 AND notas.ambiente = ?2 "
                        "AND (?3 = '' OR notas.competencia LIKE '%' || ?3 || '%') "
                        "AND (?4 = '' OR tomadores.nome_razao_social LIKE '%' || ?4 || '%') "
                        "ORDER BY notas.created_at DESC, notas.id DESC",
                        {c.empresaId, std::int64_t{c.ambiente}, c.competencia.value_or(""),
                         c.tomador.value_or("")})) {
            NotaComTomador n;
            n.nota.id = linha.ler<std::int64_t>(0);
            n.tomadorNome = linha.ler<std::optional<std::string>>(1);
            notas.push_back(n);
        }
        return notas;
    }

    static std::vector<std::pair<std::int64_t, std::optional<std::string>>> idsENomes(
        const std::vector<NotaComTomador>& notas) {
        std::vector<std::pair<std::int64_t, std::optional<std::string>>> r;
        for (const auto& n : notas) {
            r.emplace_back(n.nota.id, n.tomadorNome);
        }
        return r;
    }

    ConsultaNotas consulta(std::optional<std::string> competencia, std::optional<std::string> tomador) {
        return {.ambiente = 2, .empresaId = empresa, .competencia = competencia, .tomador = tomador};
    }

    std::int64_t empresa = 0;
    std::int64_t outra = 0;
    std::int64_t raro = 0;
    std::unique_ptr<NotaRepo> repo;
};

TEST_F(PaginacaoNotasTest, PagesAndWholeListingMatchThePlainQuery) {
    struct Caso {
        std::optional<std::string> competencia, tomador;
        Plano plano;
    };
    const std::vector<Caso> casos = {
        {std::nullopt, std::nullopt, Plano::naOrdem},
        {"2023", std::nullopt, Plano::porCompetencia},     // a whole year between two boundaries
        {"2023-12", std::nullopt, Plano::porCompetencia},  // the last month of a year
        {"2024-0", std::nullopt, Plano::porCompetencia},
        {"-1", std::nullopt, Plano::porCompetencia},  // months of three years
        {"_", std::nullopt, Plano::porCompetencia},   // typed wildcards act as wildcards
        {"2%3", std::nullopt, Plano::porCompetencia},
        {"1999", std::nullopt, Plano::naOrdem},     // nothing: no page is read
        {"2021-05", std::nullopt, Plano::naOrdem},  // only another company's competência
        {"2023", "Silva", Plano::porCompetencia},   // a common name: read by competência
        {"2023", "raro", Plano::peloFiltro},        // a rare name: read through the customers
        {"-0", "100%", Plano::peloFiltro},
        {std::nullopt, "Silva", Plano::naOrdem},
        {std::nullopt, "a_b", Plano::peloFiltro},
        {"2023", "Ninguém", Plano::peloFiltro},
        // Matching competências apart from each other (2022-11, 2022-12, 2023-10 .. 2023-12):
        // the customers' notes between them are read in the range and left out.
        {"-1", "Silva", Plano::peloFiltro},
        {"-1", "raro", Plano::peloFiltro},
        {"2023-12", "Souza", Plano::peloFiltro},  // one competência
    };
    for (const auto& c : casos) {
        const auto q = consulta(c.competencia, c.tomador);
        SCOPED_TRACE(c.competencia.value_or("<none>") + " / " + c.tomador.value_or("<none>"));
        const auto oraculo = idsENomes(esperado(q));

        // Pages of 7 cross the ties of a creation time and the competências' boundaries.
        auto paginacao = repo->paginar(q);
        std::vector<NotaComTomador> paginas;
        int leituras = 0;
        while (!paginacao.esgotada()) {
            const auto pagina = paginacao.proxima(7);
            ASSERT_LE(pagina.size(), 7u);
            paginas.insert(paginas.end(), pagina.begin(), pagina.end());
            ASSERT_LT(++leituras, 2000);
        }
        EXPECT_EQ(paginacao.plano(), c.plano);
        EXPECT_EQ(idsENomes(paginas), oraculo);
        EXPECT_EQ(idsENomes(repo->listarPorAmbienteComTomador(2, empresa, c.competencia, c.tomador)),
                  oraculo);
    }
}

TEST_F(PaginacaoNotasTest, PagesCarryWholeNotes) {
    auto paginacao = repo->paginar(consulta("2023-12", std::nullopt));
    const auto pagina = paginacao.proxima(3);
    ASSERT_EQ(pagina.size(), 3u);
    for (const auto& n : pagina) {
        EXPECT_EQ(std::optional(n.nota), repo->obterPorId(n.nota.id));
        EXPECT_EQ(n.nota.competencia, "2023-12");
    }
}

// More competências than one merged query takes: the list's order is walked instead, with the
// same rows.
TEST_F(PaginacaoNotasTest, ManyMatchingCompetenciasWalkTheListOrder) {
    db->execute(
        "WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 149) "
        "INSERT INTO notas (empresa_id, ambiente, numero_dps, competencia, tomador_id, descricao_servico, "
        "codigo_nbs, codigo_trib_iss, valor_centavos, created_at) "
        "SELECT ?1, 2, 50000 + i, printf('%04d-%02d', 2005 + i / 12, i % 12 + 1), ?2, 'Serviço', "
        "'115011000', '010101', 10000, 1500000000 + (i % 7) * 60 FROM seq",
        {empresa, raro});
    for (const char* texto : {"20", "200"}) {
        SCOPED_TRACE(texto);
        const auto q = consulta(texto, std::nullopt);
        auto paginacao = repo->paginar(q);
        std::vector<NotaComTomador> paginas;
        while (!paginacao.esgotada()) {
            const auto pagina = paginacao.proxima(50);
            paginas.insert(paginas.end(), pagina.begin(), pagina.end());
        }
        EXPECT_EQ(paginacao.plano(), std::string(texto) == "20" ? Plano::naOrdem : Plano::porCompetencia);
        EXPECT_EQ(idsENomes(paginas), idsENomes(esperado(q)));
    }
}

// A name is found however it is typed: case and accents aside, on the names stored, the ones
// renamed later and the text searched, whichever way the rows are read.
TEST_F(PaginacaoNotasTest, NameSearchIgnoresCaseAndAccents) {
    const auto exemplo = inserirTomador(empresa, "30000000001", "Comércio Exemplo Ltda");
    const auto pecas = inserirTomador(empresa, "30000000002", "COMÉRCIO DE PEÇAS");
    const auto renomeado = inserirTomador(empresa, "30000000003", "Padaria Central");
    inserirTomador(empresa, "30000000004", "Comercial Sem Notas");
    TomadoresCompanion novoNome;
    novoNome.nomeRazaoSocial = "comércio do bairro";
    TomadorRepo(db).atualizar(renomeado, novoNome);
    std::int64_t numero = 20000;
    for (const auto tomador : {exemplo, pecas, renomeado}) {
        inserirNota(
            {.empresaId = empresa, .tomadorId = tomador, .numeroDps = numero++, .competencia = "2023-06"});
    }
    const std::set<std::string> comercios = {"Comércio Exemplo Ltda", "COMÉRCIO DE PEÇAS",
                                             "comércio do bairro"};
    const auto nomes = [](const std::vector<NotaComTomador>& notas) {
        std::set<std::string> r;
        for (const auto& n : notas) {
            r.insert(n.tomadorNome.value_or(""));
        }
        return r;
    };
    for (const char* busca : {"comercio", "COMÉRCIO", "comércio", "comercio exemplo", "PEÇAS"}) {
        for (const auto& competencia : {std::optional<std::string>(), std::optional<std::string>("2023")}) {
            SCOPED_TRACE(std::string(busca) + " / " + competencia.value_or("<none>"));
            const auto q = consulta(competencia, busca);
            auto paginacao = repo->paginar(q);
            const auto pagina = paginacao.proxima(10);
            EXPECT_EQ(paginacao.plano(), Plano::peloFiltro);
            const std::string b = busca;
            const auto esperados = b == "PEÇAS"              ? std::set<std::string>{"COMÉRCIO DE PEÇAS"}
                                   : b == "comercio exemplo" ? std::set<std::string>{"Comércio Exemplo Ltda"}
                                                             : comercios;
            EXPECT_EQ(nomes(pagina), esperados);
            EXPECT_EQ(nomes(repo->listarPorAmbienteComTomador(2, empresa, competencia, busca)), esperados);
        }
    }
    // A common name typed with accents and capitals: the same rows as the plain name, read in
    // the list's order and by competência.
    for (const auto& competencia : {std::optional<std::string>(), std::optional<std::string>("2023")}) {
        SCOPED_TRACE(competencia.value_or("<none>"));
        auto paginacao = repo->paginar(consulta(competencia, "SÍLVA"));
        const auto pagina = paginacao.proxima(25);
        EXPECT_NE(paginacao.plano(), Plano::peloFiltro);
        auto oraculo = idsENomes(esperado(consulta(competencia, "Silva")));
        oraculo.resize(25);
        EXPECT_EQ(idsENomes(pagina), oraculo);
    }
}

}  // namespace
}  // namespace quenora::teste
