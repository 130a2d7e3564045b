/*
 * Feeds NfseXmlParser short XML documents, built in memory or read from fixtures, and checks what
 * its two entry points return or throw. extrairPrestador gives the provider's record, or an
 * XmlImportException with a category and the missing fields; extrairValoresIss gives the ISS
 * amounts in centavos, or throws NfseFormatoException for a foreign format and std::runtime_error
 * for broken XML. Small builder functions wrap a fragment in the national namespace, so a case
 * spells out just the part it varies. Two value-parameterized suites cover the error categories
 * and the retention decision; plain tests cover reading, fallbacks, encodings and DTDs. The tests
 * share constant strings and no mutable state, so they can run in any order.
 */
#include "services/arquivos/nfse_xml_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

using teste::lerArquivo;

// The parser compares the namespace of the root, so documents meant to be accepted must carry
// exactly this text; another namespace, or none, ends in formatoNaoReconhecido.
const std::string kNs = "http://www.sped.fazenda.gov.br/nfse";

// The path starts from QUENORA_SOURCE_DIR, which the build has to define, and not from the
// directory the tests are run in.
std::string fixture(const std::string& nome) {
    return lerArquivo(std::filesystem::path(QUENORA_SOURCE_DIR) / "tests/fixtures/nfse" / nome);
}

// A DPS whose provider block is given whole.
std::string dpsCom(const std::string& prest, const std::string& antesDoPrest = "<cLocEmi>4205407</cLocEmi>") {
    // antesDoPrest lands directly inside infDPS, as a sibling of the provider block. Passing ""
    // leaves out cLocEmi and with it the municipality. Nothing is escaped, so callers can insert
    // raw markup or bytes.
    return "<DPS xmlns=\"" + kNs + "\"><infDPS>" + antesDoPrest + prest + "</infDPS></DPS>";
}

// The provider's e-mail is `email` in the layout; an `xEmail` (no element of it) is ignored.
const std::string kPrestCompleto =
    "<prest><CNPJ>12.345.678/0001-95</CNPJ><xNome> PRESTADOR DPS LTDA </xNome><xEmail>ignorado@prestador.com"
    "</xEmail><email> dps@prestador.com </email><regTrib><opSimpNac> 2 </opSimpNac></regTrib></prest>";

// Returns a copy of the caught exception, so that the caller can check its category, fields and
// message separately. An exception of another type is not caught here and makes GoogleTest fail
// the test.
XmlImportException importarComErro(const std::string& bytes) {
    NfseXmlParser parser;
    try {
        parser.extrairPrestador(bytes, "arquivo.xml");
    } catch (const XmlImportException& erro) {
        return erro;
    }
    // ADD_FAILURE and not FAIL, because FAIL returns without a value and cannot be used in a
    // function that returns one. Only the first 120 bytes are printed, to keep long payloads out
    // of the log.
    ADD_FAILURE() << "nenhum XmlImportException para: " << bytes.substr(0, 120);
    // Reached only after the failure above is recorded; it merely gives the caller an object to go
    // on with.
    return XmlImportException(XmlImportErroCategoria::arquivoNaoXml);
}

struct CasoDeErro {
    // Becomes the suffix of the test name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    std::string nome;
    std::string bytes;
    XmlImportErroCategoria categoria;
    // Compared as a vector, so the order counts: cnpj, razaoSocial, codigoMunicipioIbge,
    // opcaoSimplesNacional. It stays empty for the categories that concern the whole file.
    std::vector<std::string> campos;
};

// GoogleTest finds this overload through the namespace of the argument, so it must stay beside the
// struct. Without it a failure would dump the raw bytes of the object instead of the case name.
void PrintTo(const CasoDeErro& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class ExtrairPrestadorErros : public ::testing::TestWithParam<CasoDeErro> {};

TEST_P(ExtrairPrestadorErros, ReportaACategoriaDoPrimeiroEstagioQueFalha) {
    const auto& caso = GetParam();
    const auto erro = importarComErro(caso.bytes);
    EXPECT_EQ(erro.categoria(), caso.categoria);
    EXPECT_EQ(erro.campos(), caso.campos);
    // The expected text is built from the same category and fields, so a change of wording needs
    // no edit here, while a message that disagrees with its own category still fails.
    EXPECT_EQ(erro.message(), XmlImportException::_mensagemPadrao(caso.categoria, caso.campos));
}

const std::string kOutroNs = "http://www.abrasf.org.br/nfse.xsd";

// The cases follow the stages: is it XML at all, is it well formed, is it a known layout, are the
// fields there. The cut at 90 bytes falls right after the opening prest tag, so every tag is whole
// but three elements stay open. A line break before the XML declaration is corrupt, since a
// declaration may stand only at the very start. A provider with just a CPF is an unrecognized
// format, whereas a CNPJ of 13 digits is a missing field.
INSTANTIATE_TEST_SUITE_P(
    Casos, ExtrairPrestadorErros,
    ::testing::Values(
        CasoDeErro{"pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj", XmlImportErroCategoria::arquivoNaoXml, {}},
        CasoDeErro{"texto", "CNPJ 12345678000195", XmlImportErroCategoria::arquivoNaoXml, {}},
        CasoDeErro{"vazio", "", XmlImportErroCategoria::arquivoNaoXml, {}},
        CasoDeErro{"so_espacos", " \n\t ", XmlImportErroCategoria::arquivoNaoXml, {}},
        CasoDeErro{
            "truncado", dpsCom(kPrestCompleto).substr(0, 90), XmlImportErroCategoria::xmlCorrompido, {}},
        CasoDeErro{"espaco_antes_da_declaracao",
                   "\n<?xml version=\"1.0\"?>" + dpsCom(kPrestCompleto),
                   XmlImportErroCategoria::xmlCorrompido,
                   {}},
        CasoDeErro{"outro_namespace",
                   "<DPS xmlns=\"" + kOutroNs +
                       "\"><infDPS><prest><CNPJ>12345678000195</CNPJ></prest></infDPS></DPS>",
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"sem_namespace",
                   "<NFSe><infNFSe><DPS><infDPS><prest/></infDPS></DPS></infNFSe></NFSe>",
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"outra_raiz",
                   "<CompNfse xmlns=\"" + kNs + "\"><infDPS>" + kPrestCompleto + "</infDPS></CompNfse>",
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"sem_infDPS",
                   "<NFSe xmlns=\"" + kNs +
                       "\"><infNFSe><emit><CNPJ>12345678000195</CNPJ></emit>"
                       "</infNFSe></NFSe>",
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"sem_prest",
                   "<DPS xmlns=\"" + kNs + "\"><infDPS><toma><CNPJ>1</CNPJ></toma></infDPS></DPS>",
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"prestador_so_com_cpf",
                   dpsCom("<prest><CPF>12345678909</CPF><xNome>X</xNome><regTrib><opSimpNac>1</opSimpNac>"
                          "</regTrib></prest>"),
                   XmlImportErroCategoria::formatoNaoReconhecido,
                   {}},
        CasoDeErro{"cnpj_13_digitos_sem_opcao",
                   dpsCom("<prest><CNPJ>1234567800019</CNPJ><xNome>X</xNome></prest>"),
                   XmlImportErroCategoria::campoObrigatorioAusente,
                   {"cnpj", "opcaoSimplesNacional"}},
        // A DPS need not name its provider: the name is never among its missing fields.
        CasoDeErro{"dps_todos_ausentes",
                   dpsCom("<prest><CNPJ>sem digitos</CNPJ><xNome>  </xNome><regTrib><opSimpNac>um</opSimpNac>"
                          "</regTrib></prest>",
                          ""),
                   XmlImportErroCategoria::campoObrigatorioAusente,
                   {"cnpj", "codigoMunicipioIbge", "opcaoSimplesNacional"}},
        // An NFS-e always names its issuer (emit/xNome).
        CasoDeErro{"nfse_todos_ausentes",
                   "<NFSe xmlns=\"" + kNs +
                       "\"><infNFSe><emit><CNPJ>1234</CNPJ><xNome> </xNome></emit><DPS><infDPS><prest>"
                       "<CNPJ>1234</CNPJ></prest></infDPS></DPS></infNFSe></NFSe>",
                   XmlImportErroCategoria::campoObrigatorioAusente,
                   {"cnpj", "razaoSocial", "codigoMunicipioIbge", "opcaoSimplesNacional"}}),
    [](const auto& info) { return info.param.nome; });

TEST(ExtrairPrestador, DpsAceitoComOEmailDoElementoEmailDoPrestador) {
    NfseXmlParser parser;
    // Blanks before the root are fine as long as no XML declaration follows them. The extra emit
    // block sits after prest inside infDPS, and its e-mail must not win over the provider's own.
    const auto prestador = parser.extrairPrestador(
        "  \n" + dpsCom(kPrestCompleto + "<emit><email>nao@usar.com</email></emit>"), "minha_dps.xml");
    // The punctuation is stripped: 12.345.678/0001-95 becomes the 14 digits.
    EXPECT_EQ(prestador.cnpj, "12345678000195");
    EXPECT_EQ(prestador.razaoSocial, "PRESTADOR DPS LTDA");
    EXPECT_EQ(prestador.codigoMunicipioIbge, "4205407");
    EXPECT_EQ(prestador.opcaoSimplesNacional, 2);
    EXPECT_EQ(prestador.email, "dps@prestador.com");
    // Optional elements that the document lacks come back as nullopt, neither as empty text nor as
    // zero, and do not make the import fail.
    EXPECT_EQ(prestador.inscricaoMunicipal, std::nullopt);
    EXPECT_EQ(prestador.telefone, std::nullopt);
    EXPECT_EQ(prestador.regimeEspecialTributacao, std::nullopt);
    EXPECT_EQ(prestador.nomeArquivo, "minha_dps.xml");
}

TEST(ExtrairPrestador, NfseUsaEmitAntesDoPrestador) {
    NfseXmlParser parser;
    const auto prestador = parser.extrairPrestador(fixture("nfse_homologacao.xml"), "nfse.xml");
    PrestadorXml esperado;
    esperado.cnpj = "12345678000195";
    esperado.razaoSocial = "ACME SERVIÇOS DE TECNOLOGIA LTDA";
    esperado.codigoMunicipioIbge = "4205407";
    esperado.opcaoSimplesNacional = 3;
    esperado.inscricaoMunicipal = "98765";
    esperado.regimeEspecialTributacao = 0;
    esperado.regimeApuracaoSimplesNacional = 1;
    esperado.email = "contato@acme.com.br";
    esperado.telefone = "48999887766";
    esperado.nomeArquivo = "nfse.xml";
    // Comparing the whole record also pins the members not set above, such as pTotTribSnEscalada,
    // to their defaults.
    EXPECT_EQ(prestador, esperado);
}

// The usual DPS: the provider is not named (the API takes the name from the CNPJ). What it
// has is read, the name stays absent; its regime de apuração and Simples rate come along.
TEST(ExtrairPrestador, DpsSemNomeDoPrestadorTrazOQueTemComRegimeEAliquota) {
    NfseXmlParser parser;
    const auto prestador = parser.extrairPrestador(fixture("dps_sem_nome_do_prestador.xml"), "dps.xml");
    PrestadorXml esperado;
    esperado.cnpj = "12345678000195";
    esperado.codigoMunicipioIbge = "4205407";
    esperado.opcaoSimplesNacional = 3;
    esperado.inscricaoMunicipal = "98765";
    esperado.regimeEspecialTributacao = 0;
    esperado.regimeApuracaoSimplesNacional = 2;
    // Percent times 100, so 600 is a rate of 6.00%.
    esperado.pTotTribSnEscalada = 600;
    esperado.email = "fiscal@acme.com.br";
    esperado.telefone = "4833334444";
    esperado.nomeArquivo = "dps.xml";
    EXPECT_EQ(prestador, esperado);
}

// An empty argument drops the element altogether, while blanks keep it with blank content; tests
// use both to tell a missing element from a blank one. pTotTribSN goes under valores/trib/totTrib,
// a sibling of prest and not part of it.
std::string dpsComRegTribETotTrib(const std::string& regApTribSN, const std::string& pTotTribSN) {
    return "<DPS xmlns=\"" + kNs +
           "\"><infDPS><cLocEmi>4205407</cLocEmi><prest><CNPJ>12345678000195</CNPJ><regTrib><opSimpNac>3"
           "</opSimpNac>" +
           (regApTribSN.empty() ? "" : "<regApTribSN>" + regApTribSN + "</regApTribSN>") +
           "</regTrib></prest><valores><trib><totTrib>" +
           (pTotTribSN.empty() ? "" : "<pTotTribSN>" + pTotTribSN + "</pTotTribSN>") +
           "</totTrib></trib></valores></infDPS></DPS>";
}

TEST(ExtrairPrestador, RegimeDeApuracaoSoQuandoNumerico) {
    NfseXmlParser parser;
    // Through the builder, "" means that there is no regApTribSN and "  " that it is blank. Both
    // must give nullopt, as must text that is not a number.
    const auto com = [&](const std::string& regime) {
        return parser.extrairPrestador(dpsComRegTribETotTrib(regime, ""), "r.xml")
            .regimeApuracaoSimplesNacional;
    };
    EXPECT_EQ(com("1"), 1);
    EXPECT_EQ(com(" 3 "), 3);
    EXPECT_EQ(com(""), std::nullopt);
    EXPECT_EQ(com("  "), std::nullopt);
    EXPECT_EQ(com("um"), std::nullopt);
}

// pTotTribSN is a percentage with two decimals: percent × 100 when the form would accept it.
TEST(ExtrairPrestador, AliquotaDoSimplesEmCentesimosDePercentual) {
    struct Caso {
        std::string texto;
        std::optional<std::int64_t> escalada;
    };
    // An empty {} is nullopt, not zero. The text is trimmed and a short fraction is padded, so "
    // 15.5 " is read as 15.50 and gives 1550. The accepted range runs from 0.01 to 99.99: 0.00 and
    // 100.00 are both left out. A third decimal is refused and not rounded, and a decimal comma is
    // not understood.
    const std::vector<Caso> casos = {
        {"6.00", 600},  {"6", 600},   {" 15.5 ", 1550}, {"0.01", 1},   {"99.99", 9999}, {"0.00", {}},
        {"100.00", {}}, {"6,00", {}}, {"6.001", {}},    {"-6.00", {}}, {"abc", {}},     {"", {}},
    };
    // One parser serves the whole table, so a rate kept from an earlier document would show up in
    // the cases that expect none.
    NfseXmlParser parser;
    for (const auto& caso : casos) {
        EXPECT_EQ(parser.extrairPrestador(dpsComRegTribETotTrib("1", caso.texto), "a.xml").pTotTribSnEscalada,
                  caso.escalada)
            << caso.texto;
    }
    // Only at valores/trib/totTrib: a pTotTribSN anywhere else is not the DPS's.
    const std::string foraDoLugar =
        "<DPS xmlns=\"" + kNs +
        "\"><infDPS><cLocEmi>4205407</cLocEmi><prest><CNPJ>12345678000195</CNPJ>"
        "<regTrib><opSimpNac>3</opSimpNac></regTrib></prest><valores><pTotTribSN>6.00"
        "</pTotTribSN></valores></infDPS></DPS>";
    EXPECT_EQ(parser.extrairPrestador(foraDoLugar, "b.xml").pTotTribSnEscalada, std::nullopt);
}

TEST(ExtrairPrestador, PrefixosSaoIgnoradosNaBuscaPorNome) {
    NfseXmlParser parser;
    const auto prefixada = parser.extrairPrestador(fixture("nfse_prefixada.xml"), "p.xml");
    EXPECT_EQ(prefixada.razaoSocial, "PREFIXADA SISTEMAS LTDA");
    // The option proves that the lookup goes through nested prefixed elements too, and not just
    // through the direct children of the provider.
    EXPECT_EQ(prefixada.opcaoSimplesNacional, 2);

    // A prefix that was never declared still matches by the name after the colon.
    const auto naoDeclarado = parser.extrairPrestador(
        dpsCom("<x:prest><x:CNPJ>12345678000195</x:CNPJ><x:xNome>SEM DECLARACAO</x:xNome>"
               "<x:regTrib><x:opSimpNac>1</x:opSimpNac></x:regTrib></x:prest>"),
        "n.xml");
    EXPECT_EQ(naoDeclarado.razaoSocial, "SEM DECLARACAO");
}

// The municipality is looked for first in cLocEmi and then in an address. A cLocEmi holding only
// blanks counts as absent, so the cMun of the provider's address is taken, trimmed.
TEST(ExtrairPrestador, MunicipioCaiParaOEnderecoQuandoNaoHaCLocEmi) {
    NfseXmlParser parser;
    const auto doPrestador = parser.extrairPrestador(
        dpsCom(
            "<prest><CNPJ>12345678000195</CNPJ><xNome>P</xNome><end><endNac><cMun> 3550308 </cMun></endNac>"
            "</end><regTrib><opSimpNac>1</opSimpNac></regTrib></prest>",
            "<cLocEmi> </cLocEmi>"),
        "a.xml");
    EXPECT_EQ(doPrestador.codigoMunicipioIbge, "3550308");

    // With no cLocEmi at all, the issuer's address beats the provider's: 4106902 and not 3550308.
    // The CNPJ under prest is just "1", so the import can succeed only with the one from emit.
    // Since emit has no xNome, the name that an NFS-e requires has to come from prest.
    const std::string nfse =
        "<NFSe xmlns=\"" + kNs +
        "\"><infNFSe><emit><CNPJ>12345678000195</CNPJ><enderNac><cMun>4106902</cMun>"
        "</enderNac></emit><DPS><infDPS>" +
        "<prest><CNPJ>1</CNPJ><xNome>P</xNome><end><endNac><cMun>3550308</cMun></endNac></end>"
        "<regTrib><opSimpNac>1</opSimpNac></regTrib></prest></infDPS></DPS></infNFSe></NFSe>";
    EXPECT_EQ(parser.extrairPrestador(nfse, "b.xml").codigoMunicipioIbge, "4106902");
}

TEST(ExtrairPrestador, RegimeEspecialSoQuandoNumerico) {
    NfseXmlParser parser;
    // Unlike dpsComRegTribETotTrib, this always writes the element, so "" tests an empty
    // regEspTrib and not a missing one. Zero is a real value here and must stay distinct from
    // nullopt.
    const auto com = [&](const std::string& regime) {
        return parser
            .extrairPrestador(dpsCom("<prest><CNPJ>12345678000195</CNPJ><xNome>P</xNome><regTrib><opSimpNac>1"
                                     "</opSimpNac><regEspTrib>" +
                                     regime + "</regEspTrib></regTrib></prest>"),
                              "r.xml")
            .regimeEspecialTributacao;
    };
    EXPECT_EQ(com("0"), 0);
    EXPECT_EQ(com(" 6 "), 6);
    EXPECT_EQ(com(""), std::nullopt);
    EXPECT_EQ(com("abc"), std::nullopt);
}

TEST(ExtrairPrestador, DeclaracaoLatin1DecodificaOsAcentos) {
    NfseXmlParser parser;
    // The accents are single raw bytes, 0xC7 for Ç and 0xC9 for É, so the same body can be decoded
    // in two ways depending on the declaration put before it.
    const std::string corpo = dpsCom(
        "<prest><CNPJ>12345678000195</CNPJ><xNome>SERVI\xC7OS "
        "JOS\xC9</xNome><regTrib><opSimpNac>1</opSimpNac>"
        "</regTrib></prest>");
    const auto latin1 =
        parser.extrairPrestador("<?xml version='1.0' encoding='iso-8859-1'?>" + corpo, "l.xml");
    EXPECT_EQ(latin1.razaoSocial, "SERVIÇOS JOSÉ");

    // Without the declaration the same bytes are read as UTF-8, each bad byte replaced.
    const auto semDeclaracao = parser.extrairPrestador(corpo, "u.xml");
    // In UTF-8, 0xC7 and 0xC9 each open a two-byte sequence, but the bytes that follow, "O" and
    // "<", do not continue it. Only the opening byte may be replaced: swallowing the "<" as well
    // would destroy the closing tag of xNome.
    EXPECT_EQ(semDeclaracao.razaoSocial, "SERVI\uFFFDOS JOS\uFFFD");

    // windows-1252: its typographic quotes and dash (0x93, 0x94, 0x96) are no Latin-1 controls.
    const std::string aspas = dpsCom(
        "<prest><CNPJ>12345678000195</CNPJ><xNome>\x93JOS\xC9\x94 \x96 SERVI\xC7OS</xNome><regTrib>"
        "<opSimpNac>1</opSimpNac></regTrib></prest>");
    for (const auto* rotulo : {"windows-1252", "CP1252"}) {
        const auto declarado = parser.extrairPrestador(
            std::string("<?xml version=\"1.0\" encoding=\"") + rotulo + "\"?>" + aspas, "w.xml");
        EXPECT_EQ(declarado.razaoSocial, "\u201CJOSÉ\u201D \u2013 SERVIÇOS") << rotulo;
    }

    // The three bytes of the UTF-8 byte order mark come before the first "<" and must not make the
    // file count as something other than XML.
    const auto comBom = parser.extrairPrestador("\xEF\xBB\xBF" + dpsCom(kPrestCompleto), "bom.xml");
    EXPECT_EQ(comBom.razaoSocial, "PRESTADOR DPS LTDA");
}

// A DTD is refused before any declaration is read: nothing is fetched, nothing expanded.
TEST(ExtrairPrestador, DtdEEntidadesExternasNuncaSaoProcessadas) {
    teste::PastaTemporaria pasta;
    const auto segredo = pasta / "segredo.txt";
    // The file really exists and can be read, so a parser that resolved the external entity would
    // have its contents at hand.
    teste::gravarArquivo(segredo, "CONTEUDO-SECRETO");
    const std::string externa =
        "<?xml version=\"1.0\"?><!DOCTYPE DPS [<!ENTITY x SYSTEM \"file://" + segredo.string() + "\">]>" +
        dpsCom(
            "<prest><CNPJ>12345678000195</CNPJ><xNome>&x;</xNome><regTrib><opSimpNac>1"
            "</opSimpNac></regTrib></prest>");
    std::string risos = "<!DOCTYPE DPS [<!ENTITY a \"hahahahahahahahahahaha\">";
    // Ten levels, b to k, each naming the previous one ten times: b is 10 copies of a, c is 100,
    // and k would be 10 to the power of 10.
    for (char c = 'b'; c <= 'k'; ++c) {
        risos += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
        std::string referencias;
        for (int i = 0; i < 10; ++i) {
            referencias += std::string("&") + static_cast<char>(c - 1) + ";";
        }
        // The entity was first written with ten ampersands as its value. rfind locates that run,
        // which is the only one left, because earlier runs have already become references such as
        // &a;&a; with no two ampersands side by side.
        risos.replace(risos.rfind(std::string(10, '&')), 10, referencias);
    }
    risos += "]>" + dpsCom(
                        "<prest><CNPJ>12345678000195</CNPJ><xNome>&k;</xNome><regTrib><opSimpNac>1"
                        "</opSimpNac></regTrib></prest>");
    // The body is the complete provider block that is accepted elsewhere, so only the DOCTYPE can
    // be the cause of the refusal.
    const std::string dtdRemota =
        "<!DOCTYPE DPS SYSTEM \"http://127.0.0.1:9/dps.dtd\">" + dpsCom(kPrestCompleto);

    for (const auto& carga : {externa, risos, dtdRemota}) {
        const auto inicio = std::chrono::steady_clock::now();
        const auto erro = importarComErro(carga);
        EXPECT_EQ(erro.categoria(), XmlImportErroCategoria::xmlCorrompido);
        // The error text must not quote what the entity points to.
        EXPECT_EQ(erro.message().find("SECRETO"), std::string::npos);
        // The limit is generous for a refusal at the DOCTYPE, but far too short for expanding the
        // nested entities.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1));

        NfseXmlParser parser;
        // The other entry point must refuse the same payloads; it reports them as
        // std::runtime_error, without a category.
        EXPECT_THROW(parser.extrairValoresIss(carga), std::runtime_error);
    }
}

// ---- extrairValoresIss ----

std::string nfseComValores(const std::string& tpRet, const std::string& valores) {
    const std::string tipo = tpRet.empty() ? "" : "<tpRetISSQN>" + tpRet + "</tpRetISSQN>";
    return "<NFSe xmlns=\"" + kNs + "\"><infNFSe><valores>" + valores +
           "</valores><DPS><infDPS><valores><trib><tribMun><tribISSQN>1</tribISSQN>" + tipo +
           "</tribMun></trib></valores></infDPS></DPS></infNFSe></NFSe>";
}

std::string campo(const std::string& nome, const std::string& valor) {
    return "<" + nome + ">" + valor + "</" + nome + ">";
}

struct CasoRetencao {
    std::string nome;
    std::string tpRet;
    std::string valores;
    IssRetido retido;
    // Zero means that nothing was retained and this is known; nullopt means that the document does
    // not settle it.
    std::optional<std::int64_t> retidoCentavos;
};

void PrintTo(const CasoRetencao& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class RetencaoDoIss : public ::testing::TestWithParam<CasoRetencao> {};

TEST_P(RetencaoDoIss, DecideComTipoEValores) {
    const auto& caso = GetParam();
    NfseXmlParser parser;
    const auto valores = parser.extrairValoresIss(nfseComValores(caso.tpRet, caso.valores));
    EXPECT_EQ(valores.issRetido, caso.retido);
    EXPECT_EQ(valores.issRetidoCentavos, caso.retidoCentavos);
}

// Type 1 is not retained, whatever the total says. Type 2 needs a positive vISSQN and a readable
// vTotalRet: a zero total means not retained, a positive one means retained. The amount is then
// vISSQN and not the total, which may include other taxes: 50.00 out of 80.5 gives 5000. Type 3, a
// missing type, a zero ISS, or a total that is absent or written with a comma leaves the answer
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Casos, RetencaoDoIss,
    ::testing::Values(
        CasoRetencao{"nao_retido", "1", campo("vISSQN", "50.00") + campo("vTotalRet", "50.00"),
                     IssRetido::nao, 0},
        CasoRetencao{"retido_igual", "2", campo("vISSQN", "50.00") + campo("vTotalRet", "50.00"),
                     IssRetido::sim, 5000},
        CasoRetencao{"retido_com_federais", " 2 ", campo("vISSQN", "50.00") + campo("vTotalRet", "80.5"),
                     IssRetido::sim, 5000},
        CasoRetencao{"retencao_zerada", "2", campo("vISSQN", "50.00") + campo("vTotalRet", "0.00"),
                     IssRetido::nao, 0},
        CasoRetencao{"iss_zero", "2", campo("vISSQN", "0.00") + campo("vTotalRet", "0.00"),
                     IssRetido::desconhecido, std::nullopt},
        CasoRetencao{"sem_total_retido", "2", campo("vISSQN", "50.00"), IssRetido::desconhecido,
                     std::nullopt},
        CasoRetencao{"total_ilegivel", "2", campo("vISSQN", "50.00") + campo("vTotalRet", "50,00"),
                     IssRetido::desconhecido, std::nullopt},
        CasoRetencao{"intermediario", "3", campo("vISSQN", "50.00") + campo("vTotalRet", "50.00"),
                     IssRetido::desconhecido, std::nullopt},
        CasoRetencao{"sem_tipo", "", campo("vISSQN", "50.00") + campo("vTotalRet", "50.00"),
                     IssRetido::desconhecido, std::nullopt}),
    [](const auto& info) { return info.param.nome; });

TEST(ExtrairValoresIss, LeValoresEmCentavosEAliquotaEscalada) {
    struct Caso {
        std::string texto;
        std::optional<std::int64_t> centavos;
        std::optional<std::int64_t> aliquota;
    };
    // The same text goes into the base, the rate and the net value. "2.5" is 250 centavos as money
    // and 250 as a rate, that is 2.50%. "10.00" is still valid money, but too high for a rate, so
    // only the rate is absent. Thousands separators, decimal commas, a minus sign or a third
    // decimal make the value absent, without an exception.
    const std::vector<Caso> casos = {
        {"1500", 150000, std::nullopt},
        {"1500.5", 150050, std::nullopt},
        {" 12.30 ", 1230, std::nullopt},
        {"2", 200, 200},
        {"2.5", 250, 250},
        {"2.00", 200, 200},
        {"10.00", 1000, std::nullopt},
        {"2.001", std::nullopt, std::nullopt},
        {"1.234,56", std::nullopt, std::nullopt},
        {"-5.00", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    NfseXmlParser parser;
    for (const auto& caso : casos) {
        const auto valores = parser.extrairValoresIss(nfseComValores(
            "1", campo("vBC", caso.texto) + campo("pAliqAplic", caso.texto) + campo("vLiq", caso.texto)));
        EXPECT_EQ(valores.baseIssCentavos, caso.centavos) << caso.texto;
        EXPECT_EQ(valores.valorLiquidoCentavos, caso.centavos) << caso.texto;
        EXPECT_EQ(valores.aliquotaIssEscalada, caso.aliquota) << caso.texto;
    }
}

TEST(ExtrairValoresIss, LeFixturesCompletas) {
    NfseXmlParser parser;
    // The figures agree with each other: 2.00% of 500.00 is 10.00, and 500.00 less 10.00 leaves
    // 490.00.
    NfseValoresIss retido;
    retido.issRetido = IssRetido::sim;
    retido.baseIssCentavos = 50000;
    retido.aliquotaIssEscalada = 200;
    retido.issRetidoCentavos = 1000;
    retido.valorLiquidoCentavos = 49000;
    EXPECT_EQ(parser.extrairValoresIss(fixture("nfse_producao_iss_retido.xml")), retido);

    const auto naoRetido = parser.extrairValoresIss(fixture("nfse_homologacao.xml"));
    EXPECT_EQ(naoRetido.issRetido, IssRetido::nao);
    // Not retained gives a known zero, not nullopt.
    EXPECT_EQ(naoRetido.issRetidoCentavos, 0);
    EXPECT_EQ(naoRetido.baseIssCentavos, 150000);

    // Children only: the values of the prefixed fixture are found, its missing type stays unknown.
    const auto prefixada = parser.extrairValoresIss(fixture("nfse_prefixada.xml"));
    EXPECT_EQ(prefixada.baseIssCentavos, 80000);
    EXPECT_EQ(prefixada.issRetido, IssRetido::desconhecido);
}

TEST(ExtrairValoresIss, RecusaOQueNaoEhNfseNacional) {
    NfseXmlParser parser;
    // This same DPS is accepted by extrairPrestador. The ISS amounts belong to the issued note, so
    // here a DPS root is a wrong format.
    EXPECT_THROW(parser.extrairValoresIss(dpsCom(kPrestCompleto)), NfseFormatoException);
    EXPECT_THROW(parser.extrairValoresIss("<NFSe xmlns=\"" + kOutroNs + "\"/>"), NfseFormatoException);
    EXPECT_THROW(parser.extrairValoresIss("<NFSe/>"), NfseFormatoException);
    try {
        // Root and namespace are right and only the closing tags are missing, so the failure has
        // to be about broken XML and not about the format.
        parser.extrairValoresIss("<NFSe xmlns=\"" + kNs + "\"><infNFSe>");
        FAIL() << "XML truncado aceito";
    } catch (const NfseFormatoException&) {
        FAIL() << "XML truncado tratado como formato";
    } catch (const std::runtime_error& erro) {
        EXPECT_FALSE(std::string(erro.what()).empty());
    }
}

}  // namespace
}  // namespace quenora
