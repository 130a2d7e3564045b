/*
 * Checks the figures the summary service derives from stored notes, and the table of Simples
 * ceilings it is given. The fixture holds two companies and their customers; notas() stores short
 * descriptions as complete rows, and servico() builds a service over the same database with small
 * test ceilings. Tests then ask for 2025-03 and compare months, twelve-month revenue, year, main
 * customers and ceiling level with sums worked out by hand. Two further groups look at the query
 * plans of the service's own SQL and at the distributed ceiling table.
 */
#include "services/resumo/resumo_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "domain/repositorios/banco_teste.h"
#include "platform/configuracoes.h"

namespace quenora::teste {
namespace {

using namespace std::chrono;

// Values of the status column. In these tests 0 and 3 also occur, for a draft and a rejected note.
constexpr int kAutorizada = 2;
constexpr int kCancelada = 4;
constexpr int kSubstituida = 5;

// Small ceilings so that a few notes cross them; the shipped table is checked on its own.
TetosSimples tetosDeTeste() {
    // Limits are in cents. For option 3, attention starts at 800000 and the excess at 1000000;
    // option 2 reaches its limit at 200000.
    return TetosSimples({{.opcaoSimplesNacional = 2,
                          .nome = "MEI",
                          .limiteCentavos = 200000,
                          .base = BaseTeto::anoCalendario,
                          .vigenteDesde = 2018y / 1 / 1},
                         {.opcaoSimplesNacional = 3,
                          .nome = "ME/EPP",
                          .limiteCentavos = 1000000,
                          .base = BaseTeto::dozeMeses,
                          .vigenteDesde = 2018y / 1 / 1}});
}

class ResumoServiceTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        outra = inserirEmpresa("11444777000161", "OUTRA LTDA");
        ana = inserirTomador(empresa, "12345678909", "Ana Compras");
        bruno = inserirTomador(empresa, "98765432100", "Bruno Serviços");
        carla = inserirTomador(empresa, "11144477735", "Carla Comércio");
        // Has the same document as ana but belongs to the other company, so customers must be kept
        // apart by company.
        deOutra = inserirTomador(outra, "12345678909", "Ana da Outra");
    }

    // Filled by position in the tests, so the order of the fields matters and a new one belongs at
    // the end. The defaults describe an authorized note in environment 2.
    struct Nota {
        std::string competencia;
        std::int64_t valor;
        int status = kAutorizada;
        // 0 stands for ana; notas() fills it in, because a default here cannot refer to the
        // fixture.
        std::int64_t tomador = 0;
        bool retido = false;
        // 200 means 2 %. Without a value, the ISS columns are left unwritten.
        std::optional<std::int64_t> aliquota;  // percent x 100
        // 0 stands for the fixture's main company. A note of another company must also name one of
        // that company's customers.
        std::int64_t empresa = 0;
        int ambiente = 2;
    };

    // Works in two steps: inserirNota creates the row with its keys and status, and an update then
    // adds the amounts, which are not passed to that helper.
    void notas(const std::vector<Nota>& lista) {
        for (const auto& n : lista) {
            const auto empresaId = n.empresa ? n.empresa : empresa;
            const auto id = inserirNota({.empresaId = empresaId,
                                         .tomadorId = n.tomador ? n.tomador : ana,
                                         .numeroDps = ++numero,
                                         .ambiente = n.ambiente,
                                         .status = n.status,
                                         .competencia = n.competencia});
            NotasCompanion dados;
            dados.valorCentavos = n.valor;
            dados.issRetido = Nulavel<bool>(n.retido);
            if (n.aliquota) {
                // The rate is a percentage times 100, hence the division by 10000; adding 5000
                // first rounds half up. For 100000 at 200: 20005000 / 10000 = 2000 in integer
                // arithmetic.
                const auto iss = (n.valor * *n.aliquota + 5000) / 10000;
                dados.baseIssCentavos = Nulavel<std::int64_t>(n.valor);
                dados.aliquotaIssEscalada = Nulavel<std::int64_t>(*n.aliquota);
                // An ISS that is not withheld is stored as 0 and does not reduce the net value:
                // 100000 withheld at 2 % leaves 98000, while 50000 at 5 % stays 50000.
                dados.issRetidoCentavos = Nulavel<std::int64_t>(n.retido ? iss : 0);
                dados.valorLiquidoCentavos = Nulavel<std::int64_t>(n.retido ? n.valor - iss : n.valor);
            }
            db->update(db->notas(), dados.valores(), "id = ?", {id});
        }
    }

    // Changes the tax option of the main company alone, which decides the ceiling that applies.
    void opcaoSimples(int opcao) {
        EmpresasCompanion dados;
        dados.opcaoSimplesNacional = opcao;
        db->update(db->empresas(), dados.valores(), "id = ?", {empresa});
    }

    // Makes a new service at each call. The ceilings are taken by value and moved in, so a test
    // may pass its own table.
    ResumoService servico(TetosSimples tetos = tetosDeTeste()) { return ResumoService(db, std::move(tetos)); }

    std::int64_t empresa = 0, outra = 0, ana = 0, bruno = 0, carla = 0, deOutra = 0;
    std::int64_t numero = 0;
};

// Every kind of note a month may hold, in the company's environment and outside it.
TEST_F(ResumoServiceTest, FigurasPorCompetenciaContamSoAsAutorizadasDaEmpresaEAmbiente) {
    notas({
        // 2025-03: withheld at 2 %, not withheld at 5 %, a substitute without a known rate.
        {"2025-03", 100000, kAutorizada, ana, true, 200},
        {"2025-03", 50000, kAutorizada, bruno, false, 500},
        {"2025-03", 45000, kAutorizada, carla},
        {"2025-03", 40000, kSubstituida, carla},
        {"2025-03", 30000, kCancelada, bruno},
        {"2025-03", 30001, kCancelada, bruno},
        {"2025-03", 99900, 0},                                            // draft
        {"2025-03", 88800, 3},                                            // rejected
        {"2025-03", 77700, kAutorizada, ana, false, std::nullopt, 0, 1},  // production
        {"2025-03", 66600, kAutorizada, deOutra, false, std::nullopt, outra},
        {"2025-01", 20000, kAutorizada, bruno, true, 300},
        {"2024-12", 5000, kAutorizada, carla},
        {"2024-04", 10000, kAutorizada, ana},
        {"2024-03", 700000, kAutorizada, ana},  // thirteen months back
    });
    const Resumo r = servico().resumir(empresa, 2, "2025-03");

    // Stops the test on a wrong size, as front() and back() on an empty list are undefined.
    ASSERT_EQ(r.meses.size(), 12u);
    EXPECT_EQ(r.meses.front().competencia, "2024-04");
    EXPECT_EQ(r.meses.back().competencia, "2025-03");

    struct Esperado {
        std::string competencia;
        FigurasCompetencia figuras;
    };
    // March adds 100000 + 50000 + 45000 = 195000. Due ISS is 5 % of 50000, or 2500. The net value
    // is 98000 + 50000 + 45000 = 193000, so the note without a known rate counts in full even
    // though no net value was stored for it. February has no notes and must still appear, with
    // zeros.
    const std::vector<Esperado> casos = {
        {"2025-03",
         {.competencia = "2025-03",
          .quantidade = 3,
          .totalCentavos = 195000,
          .issRetidoCentavos = 2000,
          .issDevidoCentavos = 2500,
          .valorLiquidoCentavos = 193000,
          .canceladas = 2,
          .canceladasCentavos = 60001,
          .substituidas = 1,
          .substituidasCentavos = 40000}},
        {"2025-02", {.competencia = "2025-02"}},
        {"2025-01",
         {.competencia = "2025-01",
          .quantidade = 1,
          .totalCentavos = 20000,
          .issRetidoCentavos = 600,
          .valorLiquidoCentavos = 19400}},
        {"2024-12",
         {.competencia = "2024-12", .quantidade = 1, .totalCentavos = 5000, .valorLiquidoCentavos = 5000}},
        {"2024-04",
         {.competencia = "2024-04", .quantidade = 1, .totalCentavos = 10000, .valorLiquidoCentavos = 10000}},
    };
    for (const auto& caso : casos) {
        const auto mes = std::find_if(r.meses.begin(), r.meses.end(),
                                      [&](const auto& m) { return m.competencia == caso.competencia; });
        // Must stop here if the month is missing, because the next line dereferences the iterator.
        ASSERT_NE(mes, r.meses.end()) << caso.competencia;
        // Compares the whole struct, so the figures left out of the expected value must be zero.
        EXPECT_EQ(*mes, caso.figuras) << caso.competencia;
    }
    EXPECT_EQ(r.mes(), casos.front().figuras);
    // The 700000 of 2024-03 lies one month before the window and must not be added.
    EXPECT_EQ(r.receita12MesesCentavos, 195000 + 20000 + 5000 + 10000);
    // Just 2025 counts: 195000 + 20000 in value and 2000 + 600 in withheld ISS.
    EXPECT_EQ(r.ano,
              (TotalAno{.ano = 2025, .quantidade = 4, .totalCentavos = 215000, .issRetidoCentavos = 2600}));
    // Totals over the twelve months, largest first: Ana 100000 + 10000, Bruno 50000 + 20000, Carla
    // 45000 + 5000. Bruno's cancelled notes and Carla's replaced one are left out.
    const std::vector<ClienteResumo> clientes = {{ana, "Ana Compras", 2, 110000},
                                                 {bruno, "Bruno Serviços", 2, 70000},
                                                 {carla, "Carla Comércio", 2, 50000}};
    EXPECT_EQ(r.principaisClientes, clientes);

    // The other environment and the other company see only their own notes.
    EXPECT_EQ(servico().resumir(empresa, 1, "2025-03").mes().totalCentavos, 77700);
    const Resumo daOutra = servico().resumir(outra, 2, "2025-03");
    EXPECT_EQ(daOutra.receita12MesesCentavos, 66600);
    ASSERT_EQ(daOutra.principaisClientes.size(), 1u);
    EXPECT_EQ(daOutra.principaisClientes.front().nome, "Ana da Outra");
}

TEST_F(ResumoServiceTest, PrincipaisClientesSaoOsCincoMaioresDosDozeMeses) {
    std::vector<Nota> lista;
    std::vector<std::int64_t> tomadores;
    for (int i = 0; i < 7; ++i) {
        tomadores.push_back(
            inserirTomador(empresa, "0000000000" + std::to_string(i), "Cliente " + std::to_string(i)));
        // Customer i gets 1000 x (i + 1), so the totals run from 1000 to 7000 without ties and the
        // expected order is unambiguous.
        lista.push_back({"2025-02", 1000 * (i + 1), kAutorizada, tomadores.back()});
    }
    lista.push_back({"2024-03", 999999, kAutorizada, tomadores[0]});  // outside the twelve months
    // If cancelled notes counted, Cliente 1 would come out on top, as Cliente 0 would with the
    // older note above.
    lista.push_back({"2025-02", 999999, kCancelada, tomadores[1]});
    notas(lista);
    const auto clientes = servico().resumir(empresa, 2, "2025-03").principaisClientes;
    std::vector<std::string> nomes;
    for (const auto& c : clientes) {
        nomes.push_back(c.nome);
    }
    // The five largest run from 7000 down to 3000; the customers with 1000 and 2000 fall off the
    // list.
    EXPECT_EQ(nomes,
              (std::vector<std::string>{"Cliente 6", "Cliente 5", "Cliente 4", "Cliente 3", "Cliente 2"}));
}

// ME/EPP measures the twelve months, the MEI the calendar year; amber from 80 %, red from 100 %.
TEST_F(ResumoServiceTest, TetoDoSimplesPorOpcaoEBase) {
    struct Caso {
        int opcao;
        std::vector<Nota> notas;
        // Empty means that no ceiling applies to the option, and the summary must then carry none.
        std::optional<std::int64_t> receita;
        SituacaoTeto::Nivel nivel = SituacaoTeto::Nivel::normal;
    };
    // The limits are tried on both sides: 799999 of 1000000 is still normal, 800000 is exactly 80
    // % and already amber, and a full 1000000 is red. For the MEI, 150000 of 200000 is 75 %; with
    // December added it would be 300000 and over the limit.
    const std::vector<Caso> casos = {
        {1, {{"2025-03", 5000000}}, std::nullopt},
        {3, {{"2025-03", 799999}}, 799999},
        {3, {{"2024-12", 400000}, {"2025-03", 400000}}, 800000, SituacaoTeto::Nivel::atencao},
        {3, {{"2024-04", 1000000}}, 1000000, SituacaoTeto::Nivel::excedido},
        {3, {{"2024-03", 1000000}, {"2025-03", 100}}, 100},
        // The MEI's year ignores December before it, counted in the twelve months.
        {2, {{"2024-12", 150000}, {"2025-01", 150000}}, 150000},
        {2, {{"2025-01", 150000}, {"2025-03", 50000}}, 200000, SituacaoTeto::Nivel::excedido},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        // The cases share one database, so the notes of the previous one have to go before the
        // next is stored.
        db->execute("DELETE FROM notas");
        opcaoSimples(casos[i].opcao);
        notas(casos[i].notas);
        const auto teto = servico().resumir(empresa, 2, "2025-03").teto;
        // Ends the test if just one side has a ceiling, since the expected revenue is dereferenced
        // below.
        ASSERT_EQ(teto.has_value(), casos[i].receita.has_value()) << "caso " << i;
        if (teto) {
            EXPECT_EQ(teto->receitaCentavos, *casos[i].receita) << "caso " << i;
            EXPECT_EQ(teto->nivel, casos[i].nivel) << "caso " << i;
            EXPECT_EQ(teto->teto.opcaoSimplesNacional, casos[i].opcao) << "caso " << i;
        }
    }
}

TEST_F(ResumoServiceTest, CompetenciaMalFormadaERecusada) {
    // Month without its zero, reversed order, month 13, empty text and a trailing space: the form
    // must match exactly, with no trimming.
    for (const std::string competencia : {"2025-3", "03/2025", "2025-13", "", "2025-03 "}) {
        EXPECT_THROW(servico().resumir(empresa, 2, competencia), ValidationException) << competencia;
    }
}

// Each figure is read by a search of the covering index, never a scan of the notes nor a row
// lookup; the monthly figures need no sort either.
TEST_F(ResumoServiceTest, CadaConsultaUsaOIndiceDeCobertura) {
    struct Caso {
        const char* sql;
        // True where the plan may hold no temporary B-tree. The customer query is exempt, since it
        // ranks by a computed sum.
        bool semOrdenacao;
    };
    for (const Caso caso :
         {Caso{ResumoService::sqlMeses(), true}, Caso{ResumoService::sqlPrincipaisClientes(), false}}) {
        std::string plano;
        // Uses the service's own SQL text, so the plan belongs to the query that is really run.
        // The bound values are the company, the environment and the first and last month.
        for (const auto& linha : db->select(std::string("EXPLAIN QUERY PLAN ") + caso.sql,
                                            {empresa, 2, std::string("2024-04"), std::string("2025-03")})) {
            // Column 3 of SQLite's plan output is the readable description of the step.
            plano += linha.ler<std::string>(3) + "\n";
        }
        // The text must match SQLite's wording, in which >? and <? also stand for inclusive
        // bounds. A new column in the query that the index lacks would remove the word COVERING
        // and fail here.
        EXPECT_NE(
            plano.find("SEARCH notas USING COVERING INDEX idx_notas_resumo (empresa_id=? AND ambiente=? AND "
                       "status=? AND competencia>? AND competencia<?)"),
            std::string::npos)
            << plano;
        EXPECT_EQ(plano.find("SCAN notas"), std::string::npos) << plano;
        if (caso.semOrdenacao) {
            EXPECT_EQ(plano.find("TEMP B-TREE"), std::string::npos) << plano;
        }
    }
}

TEST(TetosSimplesTest, TabelaDistribuidaTemOLimiteVigenteEmCadaData) {
    // Loads the ceilings from the assets folder instead of the small test table, so the folder
    // must be reachable when the tests run.
    const auto tetos = TetosSimples::carregar(configuracoes::pastaAssets());
    struct Caso {
        int opcao;
        year_month_day dia;
        std::optional<std::int64_t> limite;
    };
    // Pairs around a change of limit: on 31 December 2017 the old value still holds, and on 1
    // January 2018 the new one does, so the start date is inclusive. Amounts are in cents,
    // 480000000 being R$ 4.800.000,00. An option without a ceiling, or a date before the table's
    // first entry for it, gives no value.
    const std::vector<Caso> casos = {
        {3, 2017y / 12 / 31, 360000000},    {3, 2018y / 1 / 1, 480000000}, {3, 2026y / 6 / 30, 480000000},
        {2, 2017y / 12 / 31, 6000000},      {2, 2018y / 1 / 1, 8100000},   {1, 2025y / 1 / 1, std::nullopt},
        {3, 2011y / 12 / 31, std::nullopt},
    };
    for (const auto& caso : casos) {
        const auto teto = tetos.vigente(caso.opcao, caso.dia);
        EXPECT_EQ(teto ? std::optional(teto->limiteCentavos) : std::nullopt, caso.limite)
            << caso.opcao << " " << static_cast<int>(caso.dia.year()) << "-"
            << static_cast<unsigned>(caso.dia.month());
    }
    // The base decides which revenue is measured against the limit: the calendar year for option
    // 2, the twelve months for option 3.
    EXPECT_EQ(tetos.vigente(2, 2025y / 3 / 31)->base, BaseTeto::anoCalendario);
    EXPECT_EQ(tetos.vigente(3, 2025y / 3 / 31)->base, BaseTeto::dozeMeses);
}

}  // namespace
}  // namespace quenora::teste
