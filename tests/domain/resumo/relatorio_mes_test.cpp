// The monthly report: the PDF read back with pdftotext, the CSV, and quenora-cli resumo.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "services/arquivos/relatorio_mes_pdf_builder.h"
#include "services/resumo/relatorio_mes_csv.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

// Builds a summary by hand, without a database, so that the PDF and the CSV are tested on known
// figures. The totals are not computed here: whoever changes a month must also adjust the
// twelve-month, year and ceiling values below.
Resumo resumoDeExemplo() {
    Resumo r;
    r.competencia = "2025-03";
    // Nine empty months, 2024-04 to 2024-12, which with the three below make twelve in ascending
    // order. The zero is added below 10 to keep the month at two digits.
    for (int i = 4; i <= 12; ++i) {
        r.meses.push_back({.competencia = "2024-" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    }
    r.meses.push_back({.competencia = "2025-01", .quantidade = 1, .totalCentavos = 20000});
    r.meses.push_back({.competencia = "2025-02"});
    // The net value is the total less the withheld ISS: 195000 - 2000 = 193000. Cancelled and
    // replaced notes stand apart from the total.
    r.meses.push_back({.competencia = "2025-03",
                       .quantidade = 3,
                       .totalCentavos = 195000,
                       .issRetidoCentavos = 2000,
                       .issDevidoCentavos = 2500,
                       .valorLiquidoCentavos = 193000,
                       .canceladas = 2,
                       .canceladasCentavos = 60001,
                       .substituidas = 1,
                       .substituidasCentavos = 40000});
    // January and March together: 20000 + 195000.
    r.receita12MesesCentavos = 215000;
    r.ano = {.ano = 2025, .quantidade = 4, .totalCentavos = 215000, .issRetidoCentavos = 2000};
    // The first name begins with an equals sign and holds quotes and a semicolon, three things
    // that a CSV field has to deal with.
    r.principaisClientes = {{1, "=HYPERLINK(\"x\");Ana", 2, 110000}, {2, "Bruno Serviços", 1, 50000}};
    // The fraction is about 0.00045, or 0.04 %, which the PDF shows as "0,0 %".
    r.teto = SituacaoTeto{
        .teto = {.opcaoSimplesNacional = 3, .nome = "Simples Nacional (ME/EPP)", .limiteCentavos = 480000000},
        .receitaCentavos = 215000,
        .fracao = 215000.0 / 480000000};
    return r;
}

class RelatorioMesTest : public TesteComDocumentos {};

TEST_F(RelatorioMesTest, PdfTrazOsNumerosDoMesEmUmaPagina) {
    const auto pdf = documentos() / "relatorio.pdf";
    gravarArquivo(
        pdf, RelatorioMesPdfBuilder().gerar({"ACME SERVIÇOS LTDA", "11222333000181", 2}, resumoDeExemplo()));
    // pdfinfo and pdftotext are external programs that must be installed where the tests run; a
    // non-zero exit stops the test with their error text.
    const auto info = executar("pdfinfo " + aspas(pdf.string()));
    ASSERT_EQ(info.codigo, 0) << info.erro;
    EXPECT_TRUE(std::regex_search(info.saida, std::regex("\nPages:\\s+1\n"))) << info.saida;
    const auto texto = executar("pdftotext -enc UTF-8 " + aspas(pdf.string()) + " -");
    ASSERT_EQ(texto.codigo, 0) << texto.erro;
    // Folds line breaks, with the blanks around them, and non-breaking spaces into one plain
    // space. Without this, a phrase wrapped by the layout or an amount with U+00A0 after R$ would
    // not be found.
    const std::string corrido = std::regex_replace(texto.saida, std::regex("\\s*\n\\s*|\u00A0"), " ");
    // Amounts are the cents of the example in Brazilian notation: 195000 becomes R$ 1.950,00 and
    // 60001 becomes R$ 600,01.
    for (const std::string trecho :
         {"Relatório do mês 03/2025", "ACME SERVIÇOS LTDA", "11.222.333/0001-81", "Homologação",
          "R$ 1.950,00", "R$ 20,00", "R$ 25,00", "R$ 1.930,00", "R$ 600,01", "R$ 400,00", "R$ 2.150,00",
          "R$ 4.800.000,00", "0,0 %", "Bruno Serviços", "01/2025", "04/2024", "sem validade jurídica"}) {
        EXPECT_NE(corrido.find(trecho), std::string::npos) << trecho << "\n" << corrido;
    }
}

TEST(RelatorioMesCsvTest, CamposCitadosEFormulasNeutralizadas) {
    const std::string csv = RelatorioMesCsv::gerar(resumoDeExemplo());
    // rfind with position 0 tests the start of the text: the UTF-8 byte order mark, then the
    // header. The literal is split because "c" is a hex digit and would otherwise be read as part
    // of \xBF.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                        "competencia;notas_autorizadas;valor_total;iss_retido;",
                        0),
              0u);
    // The line breaks at both ends make this match a complete row, not a part of one.
    EXPECT_NE(csv.find("\r\n2025-03;3;1.950,00;20,00;25,00;1.930,00;2;600,01;1;400,00\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\nreceita_12_meses;2.150,00\r\n"), std::string::npos) << csv;
    // A customer's name is data: quoted, its quotes doubled, never a formula.
    EXPECT_NE(csv.find("\r\n\"'=HYPERLINK(\"\"x\"\");Ana\";2;1.100,00\r\n"), std::string::npos) << csv;
    // The last row must also be closed by CRLF.
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

class CliResumoTest : public TesteComDocumentos {
  protected:
    // The program path is quoted, but the arguments go in as given, so callers must quote the
    // paths they pass.
    ResultadoComando cli(const std::string& argumentos) {
        return executar(aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }
};

TEST_F(CliResumoTest, ResumoImprimeOsNumerosEGravaPdfECsv) {
    {
        // Declared in an inner block so that this database object is destroyed before the
        // command-line program is started.
        AppDatabase db(documentos() / "quenora.sqlite");
        auto empresa = EmpresasCompanion::insert("12345678000195", "ACME", "3550308", "a@b.com");
        empresa.ativa = true;
        const auto empresaId = db.insert(db.empresas(), empresa.valores());
        const auto tomadorId = db.insert(
            db.tomadores(), TomadoresCompanion::insert(empresaId, "98765432000110", 2, "Cliente Um", "Rua",
                                                       "1", "Centro", "3550308", "01001000", "SP")
                                .valores());
        // Pairs of number and status: two notes with status 2 and one with status 4. At 150000
        // each, the month must show 2 notes, 300000 in total and 1 cancelled.
        for (const auto& [numero, status] : {std::pair{1, 2}, {2, 2}, {3, 4}}) {
            auto nota = NotasCompanion::insert(empresaId, 2, "2025-03", tomadorId, "Consultoria", "115011000",
                                               "010101", 150000);
            nota.numeroDps = numero;
            nota.status = status;
            db.insert(db.notas(), nota.valores());
        }
    }
    const auto pdf = documentos() / "mes.pdf";
    const auto csv = documentos() / "mes.csv";
    const auto r =
        cli("resumo --competencia 2025-03 --pdf " + aspas(pdf.string()) + " --csv " + aspas(csv.string()));
    // Checked before parsing, since a failed run may print no JSON and parse would then throw,
    // hiding the error text.
    ASSERT_EQ(r.codigo, 0) << r.erro;
    const auto json = nlohmann::json::parse(r.saida);
    EXPECT_EQ(json["mes"]["quantidade"], 2);
    EXPECT_EQ(json["mes"]["totalCentavos"], 300000);
    EXPECT_EQ(json["mes"]["canceladas"], 1);
    EXPECT_EQ(json["principaisClientes"][0]["nome"], "Cliente Um");
    // Twelve months are listed although one has notes: the empty ones are included.
    EXPECT_EQ(json["meses"].size(), 12u);
    EXPECT_NE(executar("pdftotext " + aspas(pdf.string()) + " -").saida.find("Cliente Um"),
              std::string::npos);
    EXPECT_NE(lerArquivo(csv).find("2025-03;2;3.000,00;"), std::string::npos);

    // A malformed month must end with exit code 1 and a message that shows the expected form, line
    // break included.
    const auto ruim = cli("resumo --competencia 03/2025");
    EXPECT_EQ(ruim.codigo, 1);
    EXPECT_EQ(ruim.erro, "Competência inválida: use AAAA-MM (por exemplo, 2025-03).\n");
}

}  // namespace
}  // namespace quenora::teste
