// Every field of the DANFSe read back from the PDF with pdftotext and compared with the NFS-e:
// the real fixtures and hand-made notes with the groups a note may carry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "services/arquivos/danfse_pdf_builder.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;

// Generates the DANFSe in-process from XML fixtures, turns the PDF into one line of text and
// searches it for what each field should look like. One table pairs XML values with page text; a
// parameterized suite edits a fixture's XML in memory and states what must appear or disappear.
// Separate cases cover empty fields, time zones and the watermark of notes no longer valid. The
// same key is passed whichever fixture is printed. pdftotext, xmllint and pdftoppm have to be
// installed.
const std::string kChave = "12004012212345678000195000000000000088250500000001";

// The real NFS-e of the import, and hand-made ones with the groups they lack (kept apart: the
// import's file dialog test lists the former folder).
fs::path fixture(const std::string& nome) {
    // The danfse folder wins when a name exists in both. A name found in neither yields a path in
    // nfse that does not exist, without an error here.
    const auto pasta = fs::path(QUENORA_SOURCE_DIR) / "tests/fixtures";
    return fs::exists(pasta / "danfse" / nome) ? pasta / "danfse" / nome : pasta / "nfse" / nome;
}

std::shared_ptr<const Relogio> relogioComOffset(std::chrono::hours offset) {
    // The fixed instant is the Unix epoch and stays the same in each test; the offset is the part
    // that varies.
    return std::make_shared<RelogioFixo>(std::chrono::sys_seconds{}, offset);
}

DanfsePdfBuilder builder(std::chrono::hours offset = std::chrono::hours{-3}) {
    // The clock is handed in, so the machine's own zone plays no part; the default offset is
    // Brasília's -3 hours.
    return DanfsePdfBuilder(fs::path(QUENORA_SOURCE_DIR) / "assets", "https://www.nfse.gov.br",
                            relogioComOffset(offset));
}

// The page's text as pdftotext reads it, lines joined by spaces, the no-break space plain.
std::string textoDoPdf(const std::string& pdf, const std::string& nome = "danfse") {
    // A fresh folder for each call, so texts of different notes cannot be mixed up through a
    // shared file name.
    teste::PastaTemporaria pasta;
    const auto arquivo = pasta / (nome + ".pdf");
    teste::gravarArquivo(arquivo, pdf);
    const auto texto = executar("pdftotext -enc UTF-8 " + aspas(arquivo.string()) + " -");
    // Non-fatal, because ASSERT_* needs a function returning void; after a failure the caller goes
    // on with whatever text came out.
    EXPECT_EQ(texto.codigo, 0) << texto.erro;
    // A line break and the blanks around it become one space, so values in neighbouring cells can
    // be searched as one string: "R$ 1.100,00", break, "R$ 465,00" reads "R$ 1.100,00 R$ 465,00".
    // std::regex works on bytes here, and the no-break space matches as its two-byte UTF-8
    // sequence. Runs of blanks inside a line are kept.
    return std::regex_replace(texto.saida, std::regex("\\s*\n\\s*|\u00A0"), " ");
}

// The text of the first element of that local name, as xmllint reads the file.
std::string valorNoXml(const fs::path& arquivo, const std::string& elemento) {
    // local-name() ignores the NFS-e namespace. string() over several nodes takes the first in
    // document order, so for an element that repeats, such as xNome, the table must hold the first
    // one's value; with no match the result is empty.
    const auto r = executar("xmllint --xpath " + aspas("string(//*[local-name()='" + elemento + "'])") + " " +
                            aspas(arquivo.string()));
    // Drops the line break that xmllint prints after the value.
    return std::regex_replace(r.saida, std::regex("\n$"), "");
}

// One expectation. An element may have several rows, as vRetCSLL has: once for its own amount and
// once for the total it enters.
struct Campo {
    std::string fixture;
    std::string elemento;  // local name in the NFS-e
    std::string valorXml;  // what the note holds
    std::string naPagina;  // what the page shows for it
};

// Text in naPagina is written as the page formats it: decimal comma, thousands point, R$ before
// amounts. Some entries span neighbouring cells to tie a value to its place, as "0,65% / 3,00%
// Retido" does. The R$ 465,00 is no single element of the note but the sum of PIS 65,00, COFINS
// 300,00 and CSLL 100,00.
const std::vector<Campo> kCampos = {
    // Times in the document's own offset, whatever the machine's zone.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "dhProc", "2025-05-10T09:51:59-05:00",
     "10/05/2025 09:51:59"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "dhEmi", "2025-05-10T09:50:01-05:00",
     "10/05/2025 09:50:01"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "dhProc", "2025-06-02T23:30:00-03:00", "02/06/2025 23:30:00"},
    {"nfse_producao_iss_retido.xml", "dhProc", "2025-04-02T09:30:00-03:00", "02/04/2025 09:30:00"},
    {"nfse_homologacao.xml", "dhEmi", "2025-03-07T14:05:09-03:00", "07/03/2025 14:05:09"},
    // ISS withheld: the net value proves it where vTotalRet is absent; vTotalRet where present.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "tpRetISSQN", "2", "Retido pelo Tomador"},
    {"nfse_producao_iss_retido.xml", "tpRetISSQN", "2", "Retido pelo Tomador"},
    {"nfse_homologacao.xml", "tpRetISSQN", "1", "Não Retido"},
    // Federal taxes.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vRetIRRF", "150.00", "R$ 150,00 R$ 1.100,00 R$ 465,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vRetCP", "1100.00", "R$ 1.100,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vRetCSLL", "100.00", "CSLL: R$ 100,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vPis", "65.00", "PIS: R$ 65,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vCofins", "300.00", "COFINS: R$ 300,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vRetCSLL", "100.00", "R$ 465,00"},  // with PIS/COFINS
    {"nfse_retencoes_federais_sem_vtotalret.xml", "CST", "01",
     "01 - Operação Tributável com Alíquota Básica"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vBCPisCofins", "9900.00", "R$ 9.900,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "pAliqPis", "0.65", "0,65% / 3,00%"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "tpRetPisCofins", "1", "0,65% / 3,00% Retido"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "vPis", "33.00", "R$ 33,00"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "vCofins", "152.00", "R$ 152,00"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "CST", "08", "08 - Operação sem Incidência da Contribuição"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "tpRetPisCofins", "2", "1,65% / 7,60% Não Retido"},
    // Discounts.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vDescIncond", "100.00", "R$ 100,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vDescCond", "50.00", "R$ 50,00"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "vLiq", "7640.00", "R$ 7.640,00"},
    // Code texts.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "regApTribSN", "2",
     "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme respectiva legislação "
     "municipal do tributo"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "regEspTrib", "6", "Sociedade de Profissionais"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "opSimpNac", "3",
     "Optante - Microempresa ou Empresa de Pequeno Porte (ME/EPP)"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "ambGer", "1", "Ambiente Gerador: Prefeitura"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "tpAmb", "1", "Tipo de Ambiente: Produção"},
    {"nfse_homologacao.xml", "ambGer", "2", "Ambiente Gerador: Sistema Nacional da NFS-e"},
    {"nfse_homologacao.xml", "tpAmb", "2", "Tipo de Ambiente: Homologação"},
    {"nfse_homologacao.xml", "regEspTrib", "0", "Nenhum"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "tribISSQN", "3", "Exportação de Serviço"},
    // Fields the page had no place for.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "cTribMun", "001", "01.07.01 / 001"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "IM", "4455", "4455"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "xCpl", "SALA 3",
     "RUA BENJAMIN CONSTANT, 12, SALA 3, CENTRO"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "xNome", "ACRE SISTEMAS LTDA", "ACRE SISTEMAS LTDA"},
    {"nfse_retencoes_federais_sem_vtotalret.xml", "cMun", "1200401", "1200401 / 69.900-064"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "NIF", "US-987654321", "US-987654321"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "xCidade", "New York", "New York / NY / US"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "cEndPost", "10001", "New York / NY / US 10001"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "cPaisResult", "US", "País de Resultado do Serviço - US"},
    // Approximate taxes.
    {"nfse_retencoes_federais_sem_vtotalret.xml", "pTotTribSN", "6.00",
     "Lei nº 12.741/2012: Simples Nacional: 6,00%;"},
    {"nfse_exportacao_tomador_estrangeiro.xml", "indTotTrib", "0", "Lei nº 12.741/2012: Não informado;"},
    {"nfse_homologacao.xml", "vTotTribFed", "123.45",
     "Federais: R$ 123,45; Estaduais: R$ 0,00; Municipais: R$ 30,00;"},
};

TEST(DanfseCampos, CadaCampoDaNotaApareceNaPaginaComoONotaDiz) {
    // Text of each fixture's page, filled on first use, so a fixture named by many rows is
    // rendered and read once.
    std::map<std::string, std::string> paginas;
    for (const auto& campo : kCampos) {
        SCOPED_TRACE(campo.fixture + " " + campo.elemento);
        // Guards the table itself: if a fixture is edited, this fails and points at the stale row
        // instead of leaving a puzzling page mismatch.
        EXPECT_EQ(valorNoXml(fixture(campo.fixture), campo.elemento), campo.valorXml);
        // Must be a reference: operator[] creates an empty string for a new fixture, and the text
        // assigned below has to stay in the map for later rows.
        auto& pagina = paginas[campo.fixture];
        if (pagina.empty()) {
            pagina = textoDoPdf(builder().gerar(kChave, teste::lerArquivo(fixture(campo.fixture))));
        }
        // The search covers the whole page, so a short value could also be met in another cell; a
        // longer neighbouring text makes a row stricter.
        EXPECT_NE(pagina.find(campo.naPagina), std::string::npos) << campo.naPagina << "\n--- página ---\n"
                                                                  << pagina;
    }
}

// The customer's registration and phone, in their own cells; no empty part shows a bare separator.
TEST(DanfseCampos, TomadorComInscricaoETelefoneESemSeparadoresSoltos) {
    const auto pagina = textoDoPdf(
        builder().gerar(kChave, teste::lerArquivo(fixture("nfse_retencoes_federais_sem_vtotalret.xml"))));
    for (const std::string trecho : {"778899", "(68) 3223-1234", "CLIENTE RETENTOR S.A."}) {
        EXPECT_NE(pagina.find(trecho), std::string::npos) << trecho << "\n" << pagina;
    }
    // This fixture lacks the infNFSe group, so the builder still has to produce a page, now with
    // its fields empty, which is where stray separators would show.
    const auto vazia =
        textoDoPdf(builder().gerar(kChave, teste::lerArquivo(fixture("nfse_sem_infNFSe.xml"))));
    // Once "Município: /", " / " alone and "- / -" where every part was empty.
    EXPECT_FALSE(std::regex_search(vazia, std::regex(": /|/ /| - / - "))) << vazia;
}

// The same note printed on machines in three time zones shows the same times.
TEST(DanfseCampos, HorariosIndependemDoFusoDaMaquina) {
    const auto xml = teste::lerArquivo(fixture("nfse_retencoes_federais_sem_vtotalret.xml"));
    // The note carries -05:00. A conversion to the machine's offset would go unnoticed at -5, but
    // would turn 09:51:59 into 11:51:59 at -3, 14:51:59 at 0 and 23:51:59 at +9.
    for (const int horas : {-5, -3, 0, 9}) {
        const auto pagina = textoDoPdf(builder(std::chrono::hours{horas}).gerar(kChave, xml));
        for (const std::string trecho : {"10/05/2025 09:51:59", "10/05/2025 09:50:01"}) {
            EXPECT_NE(pagina.find(trecho), std::string::npos) << horas << "h: " << trecho;
        }
    }
}

// A small change to a hand-made note and what the page must then show (and not show).
struct Variante {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of ASCII
    // letters, digits and underscores.
    std::string nome;
    std::string fixture;
    // Pairs of old and new text, applied in order, each to the first occurrence.
    std::vector<std::pair<std::string, std::string>> trocas;
    std::vector<std::string> esperados;
    std::vector<std::string> ausentes;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
    // would fall back to dumping the object's bytes.
    friend void PrintTo(const Variante& v, std::ostream* saida) { *saida << v.nome; }
};

class DanfseVariantes : public ::testing::TestWithParam<Variante> {};

// Edits the XML as plain text, renders it and checks both lists. The old texts usually stop before
// the closing tag, which then stays in place: "<vLiq>7640.00" changes the amount and leaves
// "</vLiq>" alone.
TEST_P(DanfseVariantes, PaginaMostraOQueANotaDeclara) {
    const auto& caso = GetParam();
    std::string xml = teste::lerArquivo(fixture(caso.fixture));
    for (const auto& [de, para] : caso.trocas) {
        const auto pos = xml.find(de);
        // Fatal on purpose: if the old text were not found, the page would be that of the
        // unchanged note and the case could pass without testing anything.
        ASSERT_NE(pos, std::string::npos) << de;
        // Later pairs search the text already changed by earlier ones, so their order matters if
        // they overlap.
        xml.replace(pos, de.size(), para);
    }
    const auto pagina = textoDoPdf(builder().gerar(kChave, xml));
    for (const auto& trecho : caso.esperados) {
        EXPECT_NE(pagina.find(trecho), std::string::npos) << "ausente: " << trecho << "\n" << pagina;
    }
    // Needed where the wrong text could stand beside the right one, as when a withheld and a not
    // withheld label would both be on the page.
    for (const auto& trecho : caso.ausentes) {
        EXPECT_EQ(pagina.find(trecho), std::string::npos) << "presente: " << trecho << "\n" << pagina;
    }
}

const std::string kFederal = "nfse_retencoes_federais_sem_vtotalret.xml";
const std::string kExportacao = "nfse_exportacao_tomador_estrangeiro.xml";
// The line break and the 14 spaces are part of the match and must equal the fixture's indentation.
// Both elements are taken together because the country of result goes away along with the export
// code.
const std::string kExportacaoTrib = "<tribISSQN>3</tribISSQN>\n              <cPaisResult>US</cPaisResult>";

// Three cases decide whether ISS counts as withheld. With vLiq 7790.00, the fixture's 7640.00 plus
// its discounts of 100.00 and 50.00, the net value still proves it; 8000.00 fits neither reading,
// so the page says Não Retido despite tpRetISSQN 2. With vTotalRet 495.00 present, the withholding
// is shown even though vLiq is 1.00. Codes without a known text must appear as "código N" instead
// of vanishing. The final lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Casos, DanfseVariantes,
    ::testing::Values(
        Variante{"liquido_sem_descontos_prova_retencao",
                 kFederal,
                 {{"<vLiq>7640.00", "<vLiq>7790.00"}},
                 {"Retido pelo Tomador"},
                 {}},
        Variante{"liquido_que_nao_confere_nao_retido",
                 kFederal,
                 {{"<vLiq>7640.00", "<vLiq>8000.00"}},
                 {"Não Retido"},
                 {"Retido pelo Tomador"}},
        Variante{"total_retido_cobre_o_iss",
                 kFederal,
                 {{"<vLiq>7640.00", "<vTotalRet>495.00</vTotalRet><vLiq>1.00"},
                  {"<tpRetISSQN>2", "<tpRetISSQN>3"}},
                 {"Retido pelo Intermediário"},
                 {}},
        Variante{"apuracao_sn_1",
                 kFederal,
                 {{"<regApTribSN>2", "<regApTribSN>1"}},
                 {"Regime de apuração dos tributos federais e municipal pelo SN"},
                 {}},
        Variante{"apuracao_sn_3",
                 kFederal,
                 {{"<regApTribSN>2", "<regApTribSN>3"}},
                 {"Regime de apuração dos tributos federais e municipal por fora do SN conforme respectivas "
                  "legislações federal e municipal de cada tributo"},
                 {}},
        Variante{"codigos_fora_dos_mapas",
                 kFederal,
                 {{"<regApTribSN>2", "<regApTribSN>4"},
                  {"<regEspTrib>6", "<regEspTrib>7"},
                  {"<opSimpNac>3", "<opSimpNac>5"},
                  {"<ambGer>1", "<ambGer>3"},
                  {"<tpAmb>1", "<tpAmb>3"},
                  {"<CST>01", "<CST>10"},
                  {"<tpRetPisCofins>1", "<tpRetPisCofins>4"}},
                 {"código 4", "código 7", "código 5", "Ambiente Gerador: código 3",
                  "Tipo de Ambiente: código 3", "código 10"},
                 {}},
        Variante{"regime_especial_outros", kFederal, {{"<regEspTrib>6", "<regEspTrib>9"}}, {"Outros"}, {}},
        Variante{"mei",
                 kFederal,
                 {{"<opSimpNac>3", "<opSimpNac>2"}},
                 {"Optante - Microempresário Individual (MEI)"},
                 {}},
        Variante{"imunidade_templos",
                 kExportacao,
                 {{kExportacaoTrib, "<tribISSQN>2</tribISSQN><tpImunidade>2</tpImunidade>"}},
                 {"Imunidade", "Templos de qualquer culto (CF88, Art 150, VI, b)"},
                 {"Exportação de Serviço"}},
        Variante{"imunidade_sem_tipo",
                 kExportacao,
                 {{kExportacaoTrib, "<tribISSQN>2</tribISSQN><tpImunidade>0</tpImunidade>"}},
                 {"Imunidade (tipo não informado na nota de origem)"},
                 {}},
        Variante{"nao_incidencia",
                 kExportacao,
                 {{kExportacaoTrib, "<tribISSQN>4</tribISSQN>"}},
                 {"Não Incidência"},
                 {"Tipo de Imunidade"}},
        Variante{"tomador_sem_nif",
                 kExportacao,
                 {{"<NIF>US-987654321</NIF>", "<cNaoNIF>1</cNaoNIF>"}},
                 {"NIF: Dispensado do NIF"},
                 {"US-987654321"}},
        Variante{
            "emitida_pelo_tomador", kExportacao, {{"<tpEmit>1", "<tpEmit>2"}}, {"Tomador NFS-e Gerada"}, {}},
        Variante{"prestacao_no_exterior",
                 kExportacao,
                 {{"<cLocPrestacao>4205407</cLocPrestacao>", "<cPaisPrestacao>AR</cPaisPrestacao>"}},
                 {"- / - / AR"},
                 {}}),
    [](const auto& info) { return info.param.nome; });

// A note no longer valid says so in its status cell and across the page.
TEST(DanfseCampos, CanceladaOuSubstituidaLevaSituacaoEMarcaDagua) {
    const auto xml = teste::lerArquivo(fixture("nfse_retencoes_federais_sem_vtotalret.xml"));
    struct Caso {
        SituacaoNfse situacao;
        std::string situacaoTexto;
        std::string marca;
    };
    // The last case has an empty mark and serves as the control: a valid note must carry no
    // watermark.
    for (const auto& [situacao, texto, marca] :
         {Caso{SituacaoNfse::cancelada, "NFS-e Cancelada", "CANCELADA"},
          Caso{SituacaoNfse::substituida, "NFS-e Substituída", "SUBSTITUÍDA"},
          Caso{SituacaoNfse::gerada, "NFS-e Gerada", ""}}) {
        // The situation is an argument of its own; the XML is the same in the three cases, so the
        // differences on the page come from it.
        const std::string pdf = builder().gerar(kChave, xml, situacao);
        const auto pagina = textoDoPdf(pdf);
        EXPECT_NE(pagina.find("SITUAÇÃO DA NFS-E"), std::string::npos);
        EXPECT_NE(pagina.find(texto), std::string::npos) << texto << "\n" << pagina;
        // The watermark is drawn last, one rotated glyph at a time: the page's text read in the
        // content stream's own order ends with its letters.
        const auto pasta = fs::current_path() / "saida_testes" / "danfse";
        // Under the working directory and not in a temporary folder, so the PDFs and pictures
        // remain after the run.
        fs::create_directories(pasta);
        // A valid note has no mark to name its file after, so GERADA stands in.
        const auto arquivo = pasta / ((marca.empty() ? "GERADA" : marca) + ".pdf");
        teste::gravarArquivo(arquivo, pdf);
        // -raw keeps the order of the content stream; the default mode rearranges text by its
        // position on the page, which would scatter the rotated letters.
        const auto cru = executar("pdftotext -raw -enc UTF-8 " + aspas(arquivo.string()) + " -");
        // Letters drawn one by one may come out on separate lines, so all whitespace goes before
        // comparing.
        const auto semEspacos = std::regex_replace(cru.saida, std::regex("\\s+"), "");
        // The key is the last text before the watermark. For a cancelled note the stream ends with
        // the key and then CANCELADA; for a valid one it must end with the key itself, which
        // proves that nothing was drawn after it.
        EXPECT_TRUE(semEspacos.ends_with(kChave + marca))
            << texto << ": " << semEspacos.substr(semEspacos.size() - 80);
        // A picture for a person to look at.
        const auto png = executar("pdftoppm -r 60 -png -singlefile " + aspas(arquivo.string()) + " " +
                                  aspas(fs::path(arquivo).replace_extension().string()));
        // The exit code is all that is checked of the picture. pdftoppm appends .png to the name
        // it is given, which is why the .pdf extension was removed, and -singlefile keeps a page
        // number out of it.
        EXPECT_EQ(png.codigo, 0) << png.erro;
    }
}

}  // namespace
}  // namespace quenora
