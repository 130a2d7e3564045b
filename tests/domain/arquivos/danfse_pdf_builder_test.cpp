/*
 * Renders NFS-e XML to PDF with DanfsePdfBuilder and judges the result from outside, through
 * command-line tools that read back its text, fonts, images and QR code. Most page tests go
 * through DanfseRenderizado, which writes the PDF to a temporary folder on construction and keeps
 * the extracted text for searching. Other tests edit a fixture's XML in memory to reach the limits
 * of amounts and text lengths, or damage a copy of the assets, and expect either a correct page or
 * an exception. The cutting of long texts is also tested directly, through cortarTexto. The
 * external tools must be on the path, and QUENORA_SOURCE_DIR must point at the source tree.
 */
#include "services/arquivos/danfse_pdf_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "core/errors/app_exception.h"
#include "services/arquivos/danfse_layout_p.h"
#include "services/arquivos/danfse_texto_p.h"
#include "services/arquivos/nfse_xml_parser.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;

// Handed to gerar separately from the XML, which is why the page and the QR code are expected to
// show it even for the fixture without infNFSe.
const std::string kChave = "42054072212345678000195000000000000125250300000001";
const std::string kPortal = "https://www.nfse.gov.br";

fs::path fixtures() {
    return fs::path(QUENORA_SOURCE_DIR) / "tests/fixtures/nfse";
}

// PNG renderings for a person to look at, beside the test program's working folder.
fs::path pastaDeImagens() {
    // Relative to the working directory, and nothing here deletes it, so the images remain after
    // the run; an existing folder is not an error for create_directories.
    const auto pasta = fs::current_path() / "saida_testes" / "danfse";
    fs::create_directories(pasta);
    return pasta;
}

// Brasília time, whatever the machine's zone.
std::shared_ptr<const Relogio> relogioBrasilia() {
    return std::make_shared<RelogioFixo>(std::chrono::sys_seconds{}, std::chrono::hours{-3});
}

// Builds a new instance on each call, with the real assets. Tests that need damaged or absent
// assets construct their own builder with another folder.
DanfsePdfBuilder builder() {
    return DanfsePdfBuilder(fs::path(QUENORA_SOURCE_DIR) / "assets", kPortal, relogioBrasilia());
}

// One rendered fixture, read back with poppler's tools.
class DanfseRenderizado {
  public:
    // The fixture may be a file name or an absolute path: joining an absolute path to fixtures()
    // with "/" discards the left side, which lets a test pass an edited XML from a temporary
    // folder. The check on the exit code is an EXPECT because gtest's ASSERT macros return from
    // the function and cannot be used in a constructor.
    DanfseRenderizado(const std::string& fixture, const std::string& chave = kChave) {
        pdf = _pasta / "danfse.pdf";
        teste::gravarArquivo(pdf, builder().gerar(chave, teste::lerArquivo(fixtures() / fixture)));
        const auto texto = executar("pdftotext -enc UTF-8 " + aspas(pdf.string()) + " -");
        EXPECT_EQ(texto.codigo, 0) << texto.erro;
        // Wrapped cell texts are joined back with spaces. pdftotext writes the no-break space of
        // the money format as a plain space, so money is compared with a plain space.
        textoCorrido = std::regex_replace(texto.saida, std::regex("\\s*\n\\s*|\u00A0"), " ");
        // Keeps the line breaks, which the count of lone "-" lines depends on and which make
        // failure messages readable.
        linhas = texto.saida;
    }

    // The exit code is not looked at here: if pdfinfo fails, its output lacks the expected lines
    // and the caller's regular expressions do not match.
    std::string info() const { return executar("pdfinfo " + aspas(pdf.string())).saida; }
    std::string fontes() const { return executar("pdffonts " + aspas(pdf.string())).saida; }

    // Renders the page to PNG (kept for people under `nome`) and decodes its QR code.
    std::string qrDecodificado(const std::string& nome) const {
        // The base name has no extension because pdftoppm adds ".png" itself, and -singlefile
        // keeps it from adding a page number, so the file name for zbarimg is known beforehand.
        const auto base = (pastaDeImagens() / nome).string();
        const auto png =
            executar("pdftoppm -r 200 -png -singlefile " + aspas(pdf.string()) + " " + aspas(base));
        EXPECT_EQ(png.codigo, 0) << png.erro;
        const auto qr = executar("zbarimg --raw -q " + aspas(base + ".png"));
        EXPECT_EQ(qr.codigo, 0) << qr.erro;
        // zbarimg ends its output with a line break; removing it lets callers compare the address
        // exactly.
        return std::regex_replace(qr.saida, std::regex("\\s+$"), "");
    }

    // Searches the joined text, so a phrase that wraps inside its cell is still found. Write the
    // phrase with single plain spaces, also between "R$" and the number.
    bool contem(const std::string& trecho) const { return textoCorrido.find(trecho) != std::string::npos; }

    // Owns the folder that holds the PDF, so the file stays available to info, fontes and
    // qrDecodificado for as long as this object lives.
    teste::PastaTemporaria _pasta;
    fs::path pdf;
    std::string textoCorrido;
    std::string linhas;
};

// Uses EXPECT, so one run lists every missing phrase instead of stopping at the first.
void esperarTrechos(const DanfseRenderizado& danfse, const std::vector<std::string>& trechos) {
    for (const auto& trecho : trechos) {
        EXPECT_TRUE(danfse.contem(trecho)) << "ausente: " << trecho << "\n--- texto ---\n" << danfse.linhas;
    }
}

// Texts expected whatever the document holds: they are checked both on a complete NFS-e and on one
// without infNFSe. Add only texts that appear in both cases. The long sentence about authenticity
// is one entry made of adjacent literals, so a comma between its parts would turn it into several.
const std::vector<std::string> kRotulosFixos = {
    "DANFSe v2.0",
    "Documento Auxiliar da NFS-e",
    "CHAVE DE ACESSO DA NFS-E",
    "NÚMERO DA NFS-E",
    "COMPETÊNCIA DA NFS-E",
    "DATA E HORA DA EMISSÃO DA NFS-E",
    "NÚMERO DA DPS",
    "SÉRIE DA DPS",
    "DATA E HORA DA EMISSÃO DA DPS",
    "EMITENTE DA NFS-E",
    "Prestador",
    "SITUAÇÃO DA NFS-E",
    "NFS-e Gerada",
    "FINALIDADE",
    "A autenticidade desta NFS-e pode ser verificada pela leitura deste código QR ou pela consulta da chave "
    "de "
    "acesso no portal nacional da NFS-e",
    "PRESTADOR / FORNECEDOR",
    "CNPJ / CPF / NIF",
    "Indicador Municipal (Inscrição)",
    "Telefone",
    "Nome / Nome Empresarial",
    "Município / Sigla UF",
    "Código IBGE / CEP",
    "Endereço",
    "E-mail",
    "Simples Nacional na Data de Competência",
    "Regime de Apuração Tributária pelo SN",
    "TOMADOR / ADQUIRENTE",
    "DESTINATÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e",
    "INTERMEDIÁRIO DA OPERAÇÃO NÃO IDENTIFICADO NA NFS-e",
    "SERVIÇO PRESTADO",
    "Código de Tributação Nacional/Municipal",
    "Código da NBS",
    "Local da Prestação / Sigla UF / País",
    "Descrição do Serviço",
    "Informações Complementares",
    "TRIBUTAÇÃO MUNICIPAL (ISSQN)",
    "Tipo de Tributação do ISSQN",
    "Município / Sigla UF / País de Incidência do ISSQN",
    "BC ISSQN",
    "Alíquota Aplicada",
    "Retenção do ISSQN",
    "ISSQN Apurado",
    "TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
    "IRRF",
    "Contribuição Previdenciária - Retida",
    "Contribuições Sociais - Retidas",
    "PIS - Débito Apuração Própria",
    "COFINS - Débito Apuração Própria",
    "Descrição Contrib. Sociais - Retidas",
    "TRIBUTAÇÃO IBS/CBS",
    "CST / cClassTrib",
    "Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF",
    "Exclusões e Reduções da Base de Cálculo",
    "Base de Cálculo Após Exclusões e Reduções",
    "Red. Alíquota IBS / Red. Alíquota CBS",
    "Alíquota - IBS UF / IBS Mun",
    "Alíq. Efetiva Municipal - IBS",
    "Valor Apurado Municipal - IBS",
    "Alíq. Efetiva Estadual - IBS",
    "Valor Apurado Estadual - IBS",
    "Valor Total Apurado - IBS",
    "Alíquota - CBS",
    "Alíquota Efetiva - CBS",
    "Valor Total Apurado - CBS",
    "VALOR TOTAL DA NFS-e",
    "VALOR DA OPERAÇÃO / SERVIÇO",
    "Desconto Incondicionado",
    "Desconto Condicionado",
    "Total das Retenções (ISSQN / Federais)",
    "VALOR LÍQUIDO DA NFS-e",
    "Total do IBS/CBS",
    "VALOR LÍQUIDO DA NFS-e + IBS/CBS",
    "INFORMAÇÕES COMPLEMENTARES",
    "Totais aproximados dos Tributos cfe. Lei nº 12.741/2012: Federais: ",
    "DATA CIENTIFICAÇÃO:",
    "IDENTIFICAÇÃO E ASSINATURA",
    "Nº NFS-E / CHAVE NFS-E",
};

TEST(DanfsePdfBuilder, HomologacaoMostraTodosOsRotulosEValores) {
    const DanfseRenderizado danfse("nfse_homologacao.xml");
    esperarTrechos(danfse, kRotulosFixos);
    // The expected values cover the masks as well as the data: 14 digits become
    // 12.345.678/0001-95, and a missing part of a composed cell becomes "-", as in "01.01.01 / -".
    // The amounts agree with each other: 2,00% of R$ 1.500,00 is R$ 30,00.
    esperarTrechos(danfse, {"NFS-e SEM VALIDADE JURÍDICA",
                            "Município: Florianópolis / SC",
                            "Ambiente Gerador: Sistema Nacional da NFS-e",
                            "Tipo de Ambiente: Homologação",
                            kChave,
                            "07/03/2025",
                            "07/03/2025 14:05:12",
                            "07/03/2025 14:05:09",
                            "NFS-e regular",
                            "12.345.678/0001-95",
                            "98765",
                            "(48) 99988-7766",
                            "ACME SERVIÇOS DE TECNOLOGIA LTDA",
                            "4205407 / 88.010-000",
                            "RUA DAS FLORES, 100, CENTRO",
                            "contato@acme.com.br",
                            "Optante - Microempresa ou Empresa de Pequeno Porte",
                            "Regime de apuração dos tributos federais e municipal pelo SN",
                            "98.765.432/0001-10",
                            "CLIENTE EXEMPLO S.A.",
                            "São Paulo / SP",
                            "3550308 / 01.310-100",
                            "AVENIDA PAULISTA, 1000, BELA VISTA",
                            "financeiro@cliente.com.br",
                            "01.01.01 / -",
                            "1.1502.10.00",
                            "Florianópolis / SC / -",
                            "Elaboração de programas de computadores, inclusive de jogos eletrônicos.",
                            "Desenvolvimento de software sob encomenda - março/2025",
                            "Pedido 2025/031",
                            "Operação Tributável",
                            "R$ 1.500,00",
                            "2,00%",
                            "Não Retido",
                            "R$ 30,00",
                            "R$ 0,00",
                            "Federais: R$ 123,45; Estaduais: R$ 0,00; Municipais: R$ 30,00;",
                            "125 / " + kChave});

    const auto info = danfse.info();
    // The line break after the 1 matters: without it, a document of 10 or more pages could match
    // too.
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +595.276 x 841.89 pts \\(A4\\)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("(^|\n)Title: +DANFSe v2.0\n"))) << info;

    const auto fontes = danfse.fontes();
    // A subset font carries a tag of six capital letters and "+" before its name, and the "yes"
    // must be on the same line because "." does not match a line break. Requiring a space after
    // "Arimo" keeps the bold font from satisfying the check for the regular one.
    EXPECT_TRUE(std::regex_search(fontes, std::regex(R"([A-Z]{6}\+Arimo\s+TrueType.*\syes\s)"))) << fontes;
    EXPECT_TRUE(std::regex_search(fontes, std::regex(R"([A-Z]{6}\+Arimo-Bold\s+TrueType.*\syes\s)")))
        << fontes;
    // Finding this name would mean that a font from the system had been used in place of the
    // bundled ones.
    EXPECT_EQ(fontes.find("DejaVu"), std::string::npos) << fontes;

    EXPECT_EQ(danfse.qrDecodificado("homologacao"), kPortal + "/ConsultaPublica/?tpc=1&chave=" + kChave);
}

TEST(DanfsePdfBuilder, ProducaoComIssRetidoEIbsCbs) {
    const DanfseRenderizado danfse("nfse_producao_iss_retido.xml");
    EXPECT_FALSE(danfse.contem("SEM VALIDADE")) << danfse.linhas;
    // The R$ 5,00 is a sum made for the page: the fixture's vIBSTot of 0.50 plus its vCBS of 4.50.
    // A city shown without a known UF keeps its name and gets "-" in the UF's place.
    esperarTrechos(danfse, {"Tipo de Ambiente: Produção",
                            "Retido pelo Tomador",
                            "123.456.789-09",
                            "MARIA DA SILVA",
                            "RUA BOCAIÚVA, 55",
                            "Florianópolis / SC",
                            "4205407 / 88.015-200",
                            "(11) 3322-4455",
                            "AVENIDA IPIRANGA, 200",
                            "NFS-e regular",
                            "Não Optante",
                            "Cidade Fora da Tabela / -",
                            "000 / 000001",
                            "100301 / 3550308 / São Paulo / SP",
                            "0,10% / 0,00%",
                            "0,90%",
                            "R$ 0,50",
                            "R$ 4,50",
                            "R$ 5,00",
                            "R$ 495,00",
                            "R$ 490,00",
                            "R$ 10,00",
                            "Federais: R$ 0,00; Estaduais: R$ 0,00; Municipais: R$ 0,00;"});
    EXPECT_EQ(danfse.qrDecodificado("producao_iss_retido"),
              kPortal + "/ConsultaPublica/?tpc=1&chave=" + kChave);
}

// The IBS/CBS total adds two amounts read from the document: two at the layout's 13+2 digit limit
// still add up exactly; parts beyond it (once "R$ 0,02" at the 64-bit limit) stop the rendering.
TEST(DanfsePdfBuilder, TotalIbsCbsNosLimitesNuncaDaAVolta) {
    const std::string original = teste::lerArquivo(fixtures() / "nfse_producao_iss_retido.xml");
    // Returns the fixture with both parts of the sum replaced. If neither pattern matched, the
    // text would equal the original and the test would prove nothing, hence the EXPECT_NE.
    const auto comPartes = [&](const std::string& ibs, const std::string& cbs) {
        std::string xml = std::regex_replace(original, std::regex("<vIBSTot>0.50</vIBSTot>"),
                                             "<vIBSTot>" + ibs + "</vIBSTot>");
        xml = std::regex_replace(xml, std::regex("<vCBS>4.50</vCBS>"), "<vCBS>" + cbs + "</vCBS>");
        EXPECT_NE(xml, original);
        return xml;
    };
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "nfse.xml", comPartes("9999999999999.99", "9999999999999.99"));
    const DanfseRenderizado danfse((pasta / "nfse.xml").string());
    // Twice 9999999999999.99 is 19999999999999.98. A sum that wrapped round would turn negative,
    // which the check for "-R$" would catch.
    EXPECT_TRUE(danfse.contem("R$ 19.999.999.999.999,98")) << danfse.linhas;
    EXPECT_FALSE(danfse.contem("-R$")) << danfse.linhas;
    // The first pair is the largest signed 64-bit number counted in cents, so adding the two would
    // overflow. In the second pair only the IBS has 14 digits before the point and the sum is
    // harmless, so the refusal must come from the digit limit on the part itself.
    for (const auto& [ibs, cbs] : std::vector<std::pair<std::string, std::string>>{
             {"92233720368547758.07", "92233720368547758.07"}, {"10000000000000.00", "4.50"}}) {
        EXPECT_THROW(builder().gerar(kChave, comPartes(ibs, cbs)), ValidationException) << ibs;
    }
}

TEST(DanfsePdfBuilder, SemInfNfseCadaCelulaMostraTracoEAChaveSeMantem) {
    const DanfseRenderizado danfse("nfse_sem_infNFSe.xml");
    esperarTrechos(danfse, kRotulosFixos);
    // Neither kChave nor the fixed labels contain "999", so finding it would mean that a value had
    // been taken from elsewhere in the XML.
    EXPECT_FALSE(danfse.contem("999")) << "valor fora de infNFSe lido";
    EXPECT_FALSE(danfse.contem("SEM VALIDADE"));
    EXPECT_TRUE(danfse.contem("Município: -")) << danfse.linhas;  // no name nor UF: no bare separator
    esperarTrechos(danfse, {kChave, " / " + kChave, "Não Retido",
                            "Federais: R$ 0,00; Estaduais: R$ 0,00; Municipais: R$ 0,00;"});
    // Every single-value cell falls back to "-" (the composed ones keep their separators).
    const std::regex traco("(^|\n)-(?=\n)");
    // The pattern only looks ahead at the closing line break and does not consume it, so the same
    // break can open the next match. In "\n-\n-\n" it counts two dashes; a pattern that consumed
    // the break would count one.
    const auto tracos = std::distance(std::sregex_iterator(danfse.linhas.begin(), danfse.linhas.end(), traco),
                                      std::sregex_iterator());
    EXPECT_GE(tracos, 40) << danfse.linhas;
    EXPECT_EQ(danfse.qrDecodificado("sem_infNFSe"), kPortal + "/ConsultaPublica/?tpc=1&chave=" + kChave);
}

// A Latin-1 NFS-e (converted with iconv, declaration changed) renders with its accents, and its
// ISS figures read as from the UTF-8 file.
TEST(DanfsePdfBuilder, NfseEmLatin1RenderizaComAcentos) {
    teste::PastaTemporaria pasta;
    const auto latin1 = pasta / "nfse_latin1.xml";
    // Both changes are needed: sed alters only the declared encoding and iconv only the bytes, and
    // either one alone would leave a document whose declaration contradicts its content. The shell
    // reports the exit code of the last command in the pipe, so the check below is about iconv.
    const auto r = executar("sed 's/encoding=\"UTF-8\"/encoding=\"ISO-8859-1\"/' " +
                            aspas((fixtures() / "nfse_homologacao.xml").string()) +
                            " | iconv -f UTF-8 -t ISO-8859-1 > " + aspas(latin1.string()));
    ASSERT_EQ(r.codigo, 0) << r.erro;
    const auto bytes = teste::lerArquivo(latin1);
    ASSERT_EQ(bytes.find("SERVIÇOS"), std::string::npos);  // really Latin-1 now
    const auto pdf = pasta / "danfse.pdf";
    teste::gravarArquivo(pdf, builder().gerar(kChave, bytes));
    const auto texto = executar("pdftotext -enc UTF-8 " + aspas(pdf.string()) + " -");
    ASSERT_EQ(texto.codigo, 0) << texto.erro;
    EXPECT_NE(texto.saida.find("ACME SERVIÇOS DE TECNOLOGIA LTDA"), std::string::npos) << texto.saida;
    const NfseXmlParser parser;
    // Both calls must give equal values, so the encoding of the file has no influence on the
    // figures.
    EXPECT_EQ(parser.extrairValoresIss(bytes),
              parser.extrairValoresIss(teste::lerArquivo(fixtures() / "nfse_homologacao.xml")));
}

TEST(DanfsePdfBuilder, NomesComPrefixoSaoEncontrados) {
    const DanfseRenderizado danfse("nfse_prefixada.xml");
    // The phrases come from the header, both parties, the service and the totals, so a lookup that
    // misses prefixed names in just one section shows up.
    esperarTrechos(
        danfse, {"NFS-e SEM VALIDADE JURÍDICA", "PREFIXADA SISTEMAS LTDA", "TOMADOR PREFIXADO LTDA",
                 "98.765.432/0001-10", "Suporte técnico prefixado", "Município: Florianópolis / SC",
                 "Optante - Microempresário Individual (MEI)", "R$ 800,00", "R$ 16,00", "300 / " + kChave});
}

// Twelve digits fit neither a CPF (11) nor a CNPJ (14), so they must appear bare. The same holds
// for the phone: the masks seen in the other tests cover 10 digits, (11) 3322-4455, and 11 digits,
// (48) 99988-7766. "(55)" would appear if the first two of twelve digits were taken for an area
// code.
TEST(DanfsePdfBuilder, DocumentosForaDoTamanhoFicamSemMascaraEPercentuaisAproximados) {
    const DanfseRenderizado danfse("nfse_documentos_12_digitos.xml");
    esperarTrechos(danfse, {"123456789012", "987654321098", "554899887766",
                            "Federais: 13,45%; Estaduais: 0,00%; Municipais: 0,00%;"});
    EXPECT_FALSE(danfse.contem("(55)"));
    // A finality code outside the map is named as a code.
    EXPECT_TRUE(danfse.contem("FINALIDADE Prestador NFS-e Gerada código 7 ")) << danfse.linhas;
}

TEST(DanfsePdfBuilder, TextosLongosSaoCortadosDentroDaPaginaUnica) {
    const DanfseRenderizado danfse("nfse_textos_longos.xml");
    const auto info = danfse.info();
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
    esperarTrechos(danfse, {"…", "Prestação de serviços de desenvolvimento",
                            "Observação complementar extensa", "EMPRESA COM NOME EXTRAORDINARIAMENTE LONGO",
                            "INFORMAÇÕES COMPLEMENTARES", "Nº NFS-E / CHAVE NFS-E", "126 / " + kChave});
    // The cut text is gone from the page, not merely hidden: of 60 repetitions only some remain.
    const std::regex repeticao("Prestação de serviços de desenvolvimento");
    // Counted in the joined text, because a repetition that wraps over two lines would be missed
    // in the raw output. The lower bound shows that the cell was shortened and not emptied.
    const auto restantes =
        std::distance(std::sregex_iterator(danfse.textoCorrido.begin(), danfse.textoCorrido.end(), repeticao),
                      std::sregex_iterator());
    EXPECT_GT(restantes, 5);
    EXPECT_LT(restantes, 60);
    EXPECT_EQ(danfse.qrDecodificado("textos_longos"), kPortal + "/ConsultaPublica/?tpc=1&chave=" + kChave);

    // Nothing is drawn outside the frame: the bottom 5.5-point margin stays blank.
    const auto margem = executar("pdftotext -y 836 -H 6 -W 595 " + aspas(danfse.pdf.string()) + " -");
    EXPECT_EQ(std::regex_replace(margem.saida, std::regex("\\s"), ""), "");
}

// An amount or rate outside the layout's pattern stops the rendering instead of showing a number
// the document does not hold; the layout's own forms render.
TEST(DanfsePdfBuilder, ValoresForaDoLeiauteSaoRecusados) {
    const auto original = teste::lerArquivo(fixtures() / "nfse_producao_iss_retido.xml");
    // Replaces the content of the first element with this name and leaves the rest of the document
    // alone. It looks for the bare opening tag, so an element written with attributes or a prefix
    // would not be found.
    const auto com = [&](const std::string& elemento, const std::string& valor) {
        const std::string abre = "<" + elemento + ">";
        const auto inicio = original.find(abre);
        EXPECT_NE(inicio, std::string::npos) << elemento;
        const auto fim = original.find("</" + elemento + ">", inicio);
        std::string xml = original;
        xml.replace(inicio + abre.size(), fim - inicio - abre.size(), valor);
        return xml;
    };
    // Amounts take up to 13 digits before the point and either no decimals or exactly two, so
    // "1500.5", "1500." and the 14-digit number fail, as do a sign, an exponent, a leading zero
    // and a thousands separator. Rates are shorter: "1000" has too many whole digits and "2.000"
    // too many decimals.
    const std::vector<std::pair<std::string, std::string>> recusados = {
        {"vServ", "-1500.00"}, {"vServ", "1.5e3"},          {"vServ", "1500.5"},    {"vServ", "01500.00"},
        {"vServ", "1,500.00"}, {"vServ", "12345678901234"}, {"vServ", "0x10"},      {"vServ", "1500."},
        {"vLiq", "NaN"},       {"pAliqAplic", "-2.00"},     {"pAliqAplic", "1000"}, {"pAliqAplic", "2.000"},
    };
    for (const auto& [elemento, valor] : recusados) {
        // Written as try and catch because the message is checked too: it must quote the refused
        // value. ADD_FAILURE is reached only when gerar returns normally; an exception of another
        // type leaves the loop and gtest reports it as a failure.
        try {
            builder().gerar(kChave, com(elemento, valor));
            ADD_FAILURE() << elemento << "=" << valor << " foi aceito";
        } catch (const ValidationException& erro) {
            EXPECT_EQ(erro.message(), "O XML da NFS-e traz um valor fora do formato do leiaute nacional (\"" +
                                          valor + "\"). O DANFSe não foi gerado.");
        }
    }
    for (const auto& valor : {"0", "0.00", "1500", "1500.00", "9999999999999.99"}) {
        EXPECT_NO_THROW(builder().gerar(kChave, com("vServ", valor))) << valor;
    }
}

TEST(DanfsePdfBuilder, FalhasDeEntradaEAssetsPropagam) {
    const auto xml = teste::lerArquivo(fixtures() / "nfse_homologacao.xml");
    // Half of the text leaves elements unclosed, which is not well-formed XML.
    EXPECT_ANY_THROW(builder().gerar(kChave, xml.substr(0, xml.size() / 2)));
    EXPECT_ANY_THROW(builder().gerar(kChave, "<!DOCTYPE NFSe [<!ENTITY x \"y\">]><NFSe>&x;</NFSe>"));

    teste::PastaTemporaria semAssets;
    // The constructor stands outside the EXPECT, so it must succeed even with an empty folder:
    // missing assets are reported by gerar, not at construction.
    const DanfsePdfBuilder semFontes(semAssets.caminho(), kPortal, relogioBrasilia());
    EXPECT_ANY_THROW(semFontes.gerar(kChave, xml));

    // A font file that is not a font is refused, not replaced by a system font.
    teste::PastaTemporaria falsos;
    // The whole folder is copied and a single file spoiled, so the exception can be put down to
    // that file; the same XML renders with the intact assets in the tests above.
    fs::copy(fs::path(QUENORA_SOURCE_DIR) / "assets", falsos.caminho(), fs::copy_options::recursive);
    teste::gravarArquivo(falsos / "fonts/Arimo-Bold.ttf", "isto não é uma fonte");
    const DanfsePdfBuilder fonteFalsa(falsos.caminho(), kPortal, relogioBrasilia());
    EXPECT_ANY_THROW(fonteFalsa.gerar(kChave, xml));

    // An encoded logo that is not a JPEG 2000 of the logo's size is refused, not embedded.
    teste::PastaTemporaria logoFalso;
    fs::copy(fs::path(QUENORA_SOURCE_DIR) / "assets", logoFalso.caminho(), fs::copy_options::recursive);
    teste::gravarArquivo(logoFalso / "logo/nfse_horizontal_cabecalho.jp2", "isto não é um JPEG 2000");
    const DanfsePdfBuilder jp2Falso(logoFalso.caminho(), kPortal, relogioBrasilia());
    EXPECT_ANY_THROW(jp2Falso.gerar(kChave, xml));

    // A PNG replaced without making its JPEG 2000 anew (another size) is refused too.
    teste::PastaTemporaria logoTrocado;
    fs::copy(fs::path(QUENORA_SOURCE_DIR) / "assets", logoTrocado.caminho(), fs::copy_options::recursive);
    // overwrite_existing is required because the recursive copy has already put a logo there, and
    // copy_file would otherwise throw by itself. The .jp2 file is left as it was, so the two no
    // longer agree in size.
    fs::copy_file(fs::path(QUENORA_SOURCE_DIR) / "screenshots/como-usar/2-tomador.png",
                  logoTrocado / "logo/nfse_horizontal.png", fs::copy_options::overwrite_existing);
    const DanfsePdfBuilder pngTrocado(logoTrocado.caminho(), kPortal, relogioBrasilia());
    EXPECT_ANY_THROW(pngTrocado.gerar(kChave, xml));
}

// The PDF carries the logo pre-encoded (lossless JPEG 2000): decoded by poppler, it must be the
// PNG laid over the header's grey, pixel for pixel. When the PNG changes, the JPEG 2000 is made
// anew from the expected image this test leaves: opj_compress -n 1 -i <ppm> -o <jp2>.
TEST(DanfsePdfBuilder, LogoEmbutidoSaoOsPixelsDoPngSobreOCinza) {
    const DanfseRenderizado danfse("nfse_producao_iss_retido.xml");
    const auto base = (danfse._pasta / "imagem").string();
    // Without a format option pdfimages writes colour images as PPM, numbered from 000. The
    // comparison below reads number 000, so the logo must remain the first image it extracts from
    // the page.
    const auto extraidas = executar("pdfimages -f 1 -l 1 " + aspas(danfse.pdf.string()) + " " + aspas(base));
    ASSERT_EQ(extraidas.codigo, 0) << extraidas.erro;
    const auto logo = fs::path(QUENORA_SOURCE_DIR) / "assets/logo";
    // The local variable danfse does not hide the namespace here, since only namespaces and types
    // are considered for a name before "::".
    const std::string esperado = danfse::logoSobreOFundoPpm(logo / "nfse_horizontal.png");
    const auto arquivoEsperado = pastaDeImagens() / "logo_sobre_o_cinza.ppm";
    // Written before the comparisons, so the expected image is there to inspect or encode when
    // they fail.
    teste::gravarArquivo(arquivoEsperado, esperado);
    const std::string extraido = teste::lerArquivo(base + "-000.ppm");
    // The start of a PPM holds its type and dimensions as text, so a wrong size shows up in a
    // short message. The whole images are compared with EXPECT_TRUE because EXPECT_EQ would print
    // all their bytes.
    EXPECT_EQ(extraido.substr(0, 16), esperado.substr(0, 16));
    EXPECT_TRUE(extraido == esperado) << "o logo do PDF difere de " << arquivoEsperado;
    // "jpx" is how pdfimages lists JPEG 2000 data, so this shows that the logo was embedded in
    // that form and not stored again in another one.
    EXPECT_NE(executar("pdfimages -list " + aspas(danfse.pdf.string())).saida.find(" jpx "),
              std::string::npos);
}

// A field far longer than any real one reaches the page cut to its limit: the first characters
// and "…", the rest gone. libxml2 refuses a single text node over 10 MB, so the longest value
// is split by a comment (its text is still one value).
struct CampoLongo {
    std::string nome;
    std::string original;  // the fixture's element, replaced by the long value
    // One character, which may take several bytes: "Ç" takes two in UTF-8 and "€" three. Both
    // counts below are in characters.
    std::string caractere;
    std::size_t repeticoes;
    std::size_t visiveis;  // characters before the "…"

    friend void PrintTo(const CampoLongo& campo, std::ostream* saida) { *saida << campo.nome; }
};

// Doubles the text until it is long enough, then trims it, which takes few steps even for millions
// of characters. For "€" five times the target is 15 bytes: the length goes 3, 6, 12, 24 and is
// cut to 15. Both lengths are multiples of the character's size, so the cut cannot split one. A
// target of zero skips the loop and returns an empty text.
std::string repetir(const std::string& caractere, std::size_t vezes) {
    const std::size_t tamanho = caractere.size() * vezes;
    std::string texto = tamanho == 0 ? "" : caractere;
    while (texto.size() < tamanho) {
        texto += texto;
    }
    texto.resize(tamanho);
    return texto;
}

class DanfseCampoLongo : public ::testing::TestWithParam<CampoLongo> {};

TEST_P(DanfseCampoLongo, CortadoNoLimiteDoCampoComReticencias) {
    const auto& caso = GetParam();
    std::string xml = teste::lerArquivo(fixtures() / "nfse_homologacao.xml");
    const auto pos = xml.find(caso.original);
    ASSERT_NE(pos, std::string::npos) << caso.original;
    // From after the first ">" to the last "<" is the element's content, so both tags are kept and
    // only the text between them changes.
    const auto abre = caso.original.find('>') + 1;
    const auto fecha = caso.original.rfind('<');
    // For 11,000,000 repetitions each half has 5,500,000 bytes, below the limit for one text node.
    // With an odd count the second half takes the extra character.
    const std::string metade = repetir(caso.caractere, caso.repeticoes / 2);
    const std::string valor =
        metade + "<!-- -->" + repetir(caso.caractere, caso.repeticoes - caso.repeticoes / 2);
    xml.replace(pos, caso.original.size(),
                caso.original.substr(0, abre) + valor + caso.original.substr(fecha));

    teste::PastaTemporaria pasta;
    const auto pdf = pasta / "danfse.pdf";
    teste::gravarArquivo(pdf, builder().gerar(kChave, xml));
    const auto texto = executar("pdftotext -enc UTF-8 " + aspas(pdf.string()) + " -");
    ASSERT_EQ(texto.codigo, 0) << texto.erro;
    // A long value wraps over several lines of its cell; without whitespace it becomes one
    // unbroken run that can be searched.
    const auto semEspacos = std::regex_replace(texto.saida, std::regex("\\s+"), "");
    EXPECT_NE(semEspacos.find(repetir(caso.caractere, caso.visiveis) + "…"), std::string::npos)
        << texto.saida.substr(0, 4000);
    // One character more than allowed must not appear in a run anywhere on the page, which also
    // covers any other place that might show the same field uncut.
    EXPECT_EQ(semEspacos.find(repetir(caso.caractere, caso.visiveis + 1)), std::string::npos);
    // The rest of the page is still there.
    EXPECT_NE(semEspacos.find("NºNFS-E/CHAVENFS-E"), std::string::npos);
}

// The "…" takes one place of each limit, so the round figures are 60, 150, 200, 80 and 2,000
// characters. The cases with "Ç" and "€" would fail if the limit were counted in bytes.
INSTANTIATE_TEST_SUITE_P(
    Campos, DanfseCampoLongo,
    ::testing::Values(CampoLongo{"cnpj_11mb", "<CNPJ>12345678000195</CNPJ>", "1", 11'000'000, 59},
                      CampoLongo{"nome_tomador", "<xNome>CLIENTE EXEMPLO S.A.</xNome>", "Ç", 1'000, 149},
                      CampoLongo{"logradouro", "<xLgr>RUA DAS FLORES</xLgr>", "B", 5'000, 199},
                      CampoLongo{"email_tomador", "<email>financeiro@cliente.com.br</email>", "x", 500, 79},
                      CampoLongo{
                          "descricao",
                          "<xDescServ>Desenvolvimento de software sob encomenda - março/2025</xDescServ>",
                          "€", 100'000, 1'999}),
    [](const auto& info) { return info.param.nome; });

struct Corte {
    std::string texto;
    std::size_t maximo;
    std::string esperado;
};

// Adds nothing to the gtest base; TEST_P needs a class of its own to tie the cases to the test.
class CortarTexto : public ::testing::TestWithParam<Corte> {};

// Counted in characters, cut only between UTF-8 sequences of 1 to 4 bytes.
TEST_P(CortarTexto, CortaEntreCaracteres) {
    EXPECT_EQ(danfse::cortarTexto(GetParam().texto, GetParam().maximo), GetParam().esperado);
}

// The "…" counts towards the maximum: "a€€€" has 4 characters against 3, so two are kept and the
// result is "a€…". A text that just fits is left whole, as "ÇÇÇ" is despite its 6 bytes. With a
// maximum of 1 only "…" remains, and with 0 there is no room even for that.
INSTANTIATE_TEST_SUITE_P(Casos, CortarTexto,
                         ::testing::Values(Corte{"", 3, ""}, Corte{"abc", 3, "abc"}, Corte{"abcd", 3, "ab…"},
                                           Corte{"ÇÇÇ", 3, "ÇÇÇ"}, Corte{"ÇÇÇÇ", 3, "ÇÇ…"},
                                           Corte{"a€€€", 3, "a€…"}, Corte{"𝄞𝄞𝄞𝄞", 2, "𝄞…"},
                                           Corte{"ab", 1, "…"}, Corte{"abc", 0, ""}));

}  // namespace
}  // namespace quenora
