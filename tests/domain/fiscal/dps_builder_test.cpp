/*
 * Checks the XML that DpsBuilder produces from a DpsDados, and the ValidationException it raises
 * instead when the data breaks a rule. Tests start from the DpsExemplo sample, change a few
 * fields, call build with a fixed clock, then compare whole documents, search for fragments or
 * check the message and field of the refusal. Several accepted documents also go through
 * segueOLeiaute, which judges them independently of the strings typed here. The last tests cover
 * the static formatting helpers and the IBS/CBS group, whose codes come from a classification
 * table looked up by service code and NBS.
 */
#include "services/fiscal/dps_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"
#include "support/ambiente_teste.h"
#include "support/dps_exemplo.h"
#include "support/esquema_teste.h"

namespace quenora {
namespace {

using namespace std::chrono;

// The declaration and the root element stand together with no line break, because the two
// byte-by-byte tests compare the whole output and one extra character would fail them. It leaves
// the root open, so each expected string must end by closing DPS.
const std::string kDeclaracaoERaiz =
    R"(<?xml version="1.0" encoding="UTF-8"?><DPS versao="1.01" xmlns="http://www.sped.fazenda.gov.br/nfse">)";

// The sample: a CPF customer, no optional data, competência before the IBS/CBS group.
using teste::DpsExemplo;

// Brasília, 10/03/2025 14:05:09 local.
class DpsComRelogioFixo : public ::testing::Test {
  protected:
    // The instant is given in UTC and the second argument is the local offset: 17:05:09 minus 3
    // hours is the 14:05:09-03:00 expected in dhEmi. March 2025 is also the current month for the
    // competência rule, which is why 2025-04 is refused as future further down.
    std::shared_ptr<const Relogio> relogio =
        std::make_shared<RelogioFixo>(sys_days{2025y / March / 10} + 17h + 5min + 9s, -3h);
    // Members are initialized in declaration order, so this must stay below relogio; placed above
    // it, the builder would be constructed from a pointer that does not exist yet.
    DpsBuilder builder{relogio};

    // Runs build and turns the refusal into a value that can be compared. The message is returned
    // and the field goes to campo if the caller passed a pointer. When build succeeds campo keeps
    // its previous content, so callers pass a fresh string. Exceptions of other types are not
    // caught here and fail the test.
    std::string validacaoFalha(const DpsDados& d, std::string* campo = nullptr) const {
        try {
            builder.build(d);
        } catch (const ValidationException& erro) {
            // The field of a ValidationException is optional; a refusal that names none reaches
            // the caller as an empty string and so differs from any field name a test expects.
            if (campo) {
                *campo = erro.field().value_or("");
            }
            return erro.message();
        }
        // A visible marker rather than an empty string: an unexpected success then shows up
        // clearly in the failure output and cannot be taken for a refusal with a blank message.
        return "<nenhuma falha>";
    }
};

// Whole-document comparison, so element order, padding and the absence of whitespace between
// elements are all part of the contract. The value shows the scale of the money fields: the
// sample's 150000 cents come out as 1500.00. With no total tax percentage given, the three
// vTotTrib amounts are written as zeros.
TEST_F(DpsComRelogioFixo, DocumentoMinimoByteAByte) {
    const std::string esperado =
        kDeclaracaoERaiz +
        "<infDPS Id=\"DPS420540721122233300018100001000000000000057\">"
        "<tpAmb>2</tpAmb><dhEmi>2025-03-10T14:05:09-03:00</dhEmi><verAplic>1.0.0</verAplic>"
        "<serie>00001</serie><nDPS>57</nDPS><dCompet>2025-03-01</dCompet><tpEmit>1</tpEmit>"
        "<cLocEmi>4205407</cLocEmi>"
        "<prest><CNPJ>11222333000181</CNPJ><regTrib><opSimpNac>3</opSimpNac><regApTribSN>1</regApTribSN>"
        "<regEspTrib>0</regEspTrib></regTrib></prest>"
        "<toma><CPF>52998224725</CPF><xNome>Maria da Silva</xNome><end><endNac><cMun>3550308</cMun>"
        "<CEP>01310100</CEP></endNac><xLgr>Avenida Paulista</xLgr><nro>1000</nro><xBairro>Bela "
        "Vista</xBairro>"
        "</end></toma>"
        "<serv><locPrest><cLocPrestacao>4205407</cLocPrestacao></locPrest><cServ><cTribNac>010101</cTribNac>"
        "<xDescServ>Desenvolvimento de sistema</xDescServ><cNBS>115021000</cNBS></cServ></serv>"
        "<valores><vServPrest><vServ>1500.00</vServ></vServPrest><trib><tribMun><tribISSQN>1</tribISSQN>"
        "<tpRetISSQN>1</tpRetISSQN></tribMun><totTrib><vTotTrib><vTotTribFed>0.00</vTotTribFed>"
        "<vTotTribEst>0.00</vTotTribEst><vTotTribMun>0.00</vTotTribMun></vTotTrib></totTrib></trib></valores>"
        "</infDPS></DPS>";
    const auto xml = builder.build(DpsExemplo());
    EXPECT_EQ(xml, esperado);
    // The comparison above proves agreement with a string typed by hand; this check would still
    // catch a mistake made both in that string and in the builder.
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

// Every optional element, ISS withheld, escaping and the IBS/CBS group (competência 2026-10).
TEST(DpsBuilderTest, DocumentoCompletoComIbsCbsByteAByte) {
    // 12:00 UTC becomes 09:00 local in dhEmi. The date has to fall in or after the competência
    // used below, 2026-10, or build would refuse it as a future month.
    DpsBuilder builder{std::make_shared<RelogioFixo>(sys_days{2026y / November / 5} + 12h, -3h)};
    DpsDados d = DpsExemplo();
    // The builder writes this value as the Id attribute without deriving it from the other fields,
    // so it is set here to agree with the municipality 3550308, series 00002 and number 1234
    // assigned further down.
    d.idDps = "DPS355030821122233300018100002000000000001234";
    d.ambiente = 1;
    d.imPrestador = "98765";
    d.codigoMunicipioIbgePrestador = "3550308";
    d.codigoMunicipioIbgePrestacao = "3304557";
    d.competencia = "2026-10";
    d.valorCentavos = 12345;
    // Covers the text escaping cases at once. The ampersand and the less-than sign are escaped,
    // quotes stay as they are in element text, and the greater-than sign is escaped only where it
    // closes the sequence ]]>, which XML forbids in character data; the one after TI stays
    // literal.
    d.descricaoServico = "Consultoria & suporte <TI> \"premium\" ]]> fim";
    d.tomadorDocumento = "11222333001900";
    d.tomadorTipoDocumento = 2;
    d.tomadorNome = "Empresa Ltda";
    d.tomadorMunicipioIbge = "3304557";
    d.tomadorCep = "20040020";
    // The blanks at both ends are there on purpose: xLgr is expected without them.
    d.tomadorLogradouro = "  Rua do Ouvidor ";
    d.tomadorNumero = "S/N";
    d.tomadorBairro = "Centro";
    d.tomadorComplemento = "Sala 1";
    d.tomadorEmail = "contato@empresa.com.br";
    // Tabs, double spaces and line breaks inside the notes collapse to one space each and the ends
    // are trimmed, giving "Pagamento em 30 dias. Obrigado" in xInfComp.
    d.observacoes = "  Pagamento\t em 30  dias.\n\n Obrigado  ";
    d.serie = "00002";
    d.numeroDps = 1234;
    d.issRetido = true;
    // Rates are integers with two implied decimals: 250 is written as 2.50. pAliq appears in this
    // document because the ISS is withheld under apportionment regime 1; the minimal document,
    // without withholding, has no such element.
    d.aliquotaIssEscalada = 250;
    // 1034 becomes 10.34 in pTotTribSN, and that element takes the place of the three vTotTrib
    // amounts seen in the minimal document.
    d.pTotTribSnEscalada = 1034;
    // The optional elements have fixed places: IM between CNPJ and regTrib, xCpl before xBairro,
    // email after the address, infoCompl at the end of serv and the IBSCBS group after valores.
    // Moving one of them in the builder breaks this comparison even if its content is right.
    const std::string esperado =
        kDeclaracaoERaiz +
        "<infDPS Id=\"DPS355030821122233300018100002000000000001234\">"
        "<tpAmb>1</tpAmb><dhEmi>2026-11-05T09:00:00-03:00</dhEmi><verAplic>1.0.0</verAplic>"
        "<serie>00002</serie><nDPS>1234</nDPS><dCompet>2026-10-01</dCompet><tpEmit>1</tpEmit>"
        "<cLocEmi>3550308</cLocEmi>"
        "<prest><CNPJ>11222333000181</CNPJ><IM>98765</IM><regTrib><opSimpNac>3</opSimpNac>"
        "<regApTribSN>1</regApTribSN><regEspTrib>0</regEspTrib></regTrib></prest>"
        "<toma><CNPJ>11222333001900</CNPJ><xNome>Empresa Ltda</xNome><end><endNac><cMun>3304557</cMun>"
        "<CEP>20040020</CEP></endNac><xLgr>Rua do Ouvidor</xLgr><nro>S/N</nro><xCpl>Sala "
        "1</xCpl><xBairro>Centro</xBairro>"
        "</end><email>contato@empresa.com.br</email></toma>"
        "<serv><locPrest><cLocPrestacao>3304557</cLocPrestacao></locPrest><cServ><cTribNac>010101</cTribNac>"
        "<xDescServ>Consultoria &amp; suporte &lt;TI> \"premium\" ]]&gt; "
        "fim</xDescServ><cNBS>115021000</cNBS>"
        "</cServ><infoCompl><xInfComp>Pagamento em 30 dias. Obrigado</xInfComp></infoCompl></serv>"
        "<valores><vServPrest><vServ>123.45</vServ></vServPrest><trib><tribMun><tribISSQN>1</tribISSQN>"
        "<tpRetISSQN>2</tpRetISSQN><pAliq>2.50</pAliq></tribMun><totTrib><pTotTribSN>10.34</"
        "pTotTribSN>"
        "</totTrib></trib></valores>"
        "<IBSCBS><finNFSe>0</finNFSe><cIndOp>100301</cIndOp><indDest>0</indDest><valores><trib><gIBSCBS>"
        "<CST>000</CST><cClassTrib>000001</cClassTrib></gIBSCBS></trib></valores></IBSCBS>"
        "</infDPS></DPS>";
    const auto xml = builder.build(d);
    EXPECT_EQ(xml, esperado);
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

// Attribute and element text follow different escaping rules, so both are checked, first as raw
// bytes and then by letting an external parser read the document back. The test needs the xmllint
// command to be available where it runs.
TEST_F(DpsComRelogioFixo, EscapaTextoEAtributoSemPerderOXmlBemFormado) {
    DpsDados d = DpsExemplo();
    // Not a plausible identifier, but the Id is copied into an attribute, where the double quote
    // must become an entity or it would end the value early.
    d.idDps = "DPS\"1<&";
    // U+0001 and U+001F cannot appear in XML 1.0 even as references, so they are dropped with
    // nothing in their place. U+0090 is permitted and is expected as a numeric reference. A hex
    // escape in C++ takes every hex digit that follows it, so the character right after each one
    // must not be a hex digit.
    d.descricaoServico = "A&B <c> x]]>y \x01sem controle\x1F \u0090 fim";
    d.tomadorNome = "O'Neil \"Ltda\"";
    const auto xml = builder.build(d);
    EXPECT_NE(xml.find("<infDPS Id=\"DPS&quot;1&lt;&amp;\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<xDescServ>A&amp;B &lt;c> x]]&gt;y sem controle &#x90; fim</xDescServ>"),
              std::string::npos)
        << xml;
    // Quotes and apostrophes need no escaping in element text, so they are expected unchanged
    // here, unlike in the Id above.
    EXPECT_NE(xml.find("<xNome>O'Neil \"Ltda\"</xNome>"), std::string::npos) << xml;

    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "dps.xml", xml);
    const auto arquivo = teste::aspas((pasta / "dps.xml").string());
    const auto lint = teste::executar("xmllint --noout " + arquivo);
    // Fatal on purpose: if the file is not well formed, the extraction below would fail too and
    // its message would hide the real cause.
    ASSERT_EQ(lint.codigo, 0) << lint.erro;
    // The document has a default namespace, so a plain element name in XPath would match nothing;
    // local-name() avoids registering a prefix.
    const auto descricao =
        teste::executar("xmllint --xpath 'string(//*[local-name()=\"xDescServ\"])' " + arquivo);
    // The text read back equals the input minus the two control characters, which shows that
    // escaping loses nothing else. The final line break comes from xmllint, not from the document.
    EXPECT_EQ(descricao.saida, "A&B <c> x]]>y sem controle \u0090 fim\n");
}

TEST_F(DpsComRelogioFixo, ObservacoesNormalizadas) {
    DpsDados d = DpsExemplo();
    // The non-breaking space U+00A0 counts as blank as well, so nothing is left after
    // normalization and the whole infoCompl group is omitted instead of being written empty.
    d.observacoes = " \n\t \r\n \u00A0 ";
    EXPECT_EQ(builder.build(d).find("infoCompl"), std::string::npos);
    d.observacoes = "";
    EXPECT_EQ(builder.build(d).find("infoCompl"), std::string::npos);
    d.observacoes = "  um  \n\n  dois ";
    // The closing serv in the fragment pins infoCompl as the last child of that element.
    EXPECT_NE(builder.build(d).find("<infoCompl><xInfComp>um dois</xInfComp></infoCompl></serv>"),
              std::string::npos);
}

// Each ç takes two bytes in UTF-8, so 2000 of them are 4000 bytes and must still pass. Adding a
// single letter makes 2001 characters and is refused, which places the limit exactly and shows
// that bytes are not what is counted.
TEST_F(DpsComRelogioFixo, LimiteDeObservacoesContaCaracteresNaoBytes) {
    DpsDados d = DpsExemplo();
    std::string duasMil;
    for (int i = 0; i < 2000; ++i) {
        duasMil += "ç";
    }
    d.observacoes = duasMil;
    EXPECT_NO_THROW(builder.build(d));
    d.observacoes = duasMil + "a";
    std::string campo;
    EXPECT_EQ(validacaoFalha(d, &campo), "Observações excedem 2000 caracteres.");
    EXPECT_EQ(campo, "observacoes");
}

// An empty string in an optional field means the same as having no value: the element disappears
// rather than being sent empty.
TEST_F(DpsComRelogioFixo, OpcionaisVaziosNaoSaoEscritos) {
    DpsDados d = DpsExemplo();
    d.imPrestador = "";
    d.tomadorComplemento = "";
    d.tomadorEmail = "";
    const auto xml = builder.build(d);
    EXPECT_EQ(xml.find("<IM>"), std::string::npos);
    EXPECT_EQ(xml.find("<xCpl>"), std::string::npos);
    EXPECT_EQ(xml.find("<email>"), std::string::npos);
    // The two regimes change together because regime 1 combined with a special regime is a refused
    // pair for this Simples option, as the row 3/1/3 of RegimeTributarioComoAApiCombina shows;
    // with regime 2 the special regime is accepted.
    d.regimeApuracaoSimplesNacional = 2;
    d.regimeEspecialTributacao = 6;
    EXPECT_NE(builder.build(d).find("<regApTribSN>2</regApTribSN><regEspTrib>6</regEspTrib>"),
              std::string::npos);
}

// The builder stops at the first broken rule, so the order of the checks decides what the user
// sees. Most rows break one rule; the rows with "antes" in their name break two and expect the
// message of the earlier one.
TEST_F(DpsComRelogioFixo, RegrasDeValidacaoNaOrdem) {
    struct Caso {
        const char* nome;
        std::function<void(DpsDados&)> alterar;
        std::string mensagem;
        std::string campo;
    };
    // The values sit close to valid ones. 11222333000182 differs from the sample's CNPJ in its
    // last check digit, the municipality codes have 6 and 8 digits around the required 7, and
    // 2025-04 is the month right after the fixed clock. An NBS code with dots is refused, not
    // cleaned up. The two customer document rows change either the number or its type, so that the
    // two no longer match.
    const Caso casos[] = {
        {"ambiente", [](DpsDados& d) { d.ambiente = 3; },
         "Ambiente inválido: 3. Use 1 (produção) ou 2 (homologação).", "ambiente"},
        {"ambiente antes de tudo",
         [](DpsDados& d) {
             d.ambiente = 0;
             // Also invalid, yet the environment message is expected: that check comes first.
             d.cnpjPrestador = "1";
         },
         "Ambiente inválido: 0. Use 1 (produção) ou 2 (homologação).", "ambiente"},
        {"cnpj", [](DpsDados& d) { d.cnpjPrestador = "11222333000182"; }, "CNPJ do prestador inválido.",
         "cnpjPrestador"},
        {"cpf do tomador", [](DpsDados& d) { d.tomadorDocumento = "11222333000181"; },
         "Documento do tomador inválido para o tipo informado (CPF).", "tomadorDocumento"},
        {"cnpj do tomador", [](DpsDados& d) { d.tomadorTipoDocumento = 2; },
         "Documento do tomador inválido para o tipo informado (CNPJ).", "tomadorDocumento"},
        {"cep vazio", [](DpsDados& d) { d.tomadorCep = " "; }, "CEP é obrigatório", "tomadorCep"},
        {"cep curto", [](DpsDados& d) { d.tomadorCep = "0131010"; }, "CEP deve ter 8 dígitos", "tomadorCep"},
        {"ibge prestador", [](DpsDados& d) { d.codigoMunicipioIbgePrestador = ""; },
         "Código IBGE é obrigatório", "codigoMunicipioIbgePrestador"},
        {"ibge prestação", [](DpsDados& d) { d.codigoMunicipioIbgePrestacao = "420540"; },
         "Código IBGE deve ter 7 dígitos", "codigoMunicipioIbgePrestacao"},
        {"ibge tomador", [](DpsDados& d) { d.tomadorMunicipioIbge = "35503080"; },
         "Código IBGE deve ter 7 dígitos", "tomadorMunicipioIbge"},
        {"nbs", [](DpsDados& d) { d.codigoNbs = "1.1502.10.00"; },
         "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)", "codigoNbs"},
        {"ctribnac", [](DpsDados& d) { d.codigoTributacaoIss = ""; },
         "Código de tributação (cTribNac) é obrigatório", "codigoTributacaoIss"},
        {"competência futura", [](DpsDados& d) { d.competencia = "2025-04"; },
         "Competência inválida: \"2025-04\". Use AAAA-MM com mês 01-12 e não no futuro.", "competencia"},
        {"competência malformada", [](DpsDados& d) { d.competencia = "2025-3"; },
         "Competência inválida: \"2025-3\". Use AAAA-MM com mês 01-12 e não no futuro.", "competencia"},
        {"valor zero", [](DpsDados& d) { d.valorCentavos = 0; }, "Valor do serviço deve ser maior que zero.",
         "valorCentavos"},
        {"retenção fora do Simples, antes da alíquota",
         [](DpsDados& d) {
             d.issRetido = true;
             d.opcaoSimplesNacional = 2;
             // 1.00% is below the 1.80% minimum as well, so this row would report
             // aliquotaIssEscalada if the rate were checked before the Simples option.
             d.aliquotaIssEscalada = 100;
         },
         "Retenção de ISS só é permitida para ME/EPP optante do Simples Nacional.", "issRetido"},
        {"retenção com regime especial",
         [](DpsDados& d) {
             d.issRetido = true;
             d.regimeEspecialTributacao = 9;
             // 2.00% is inside the permitted range, which leaves the special regime as the reason
             // for refusing the withholding.
             d.aliquotaIssEscalada = 200;
         },
         "Retenção de ISS não é permitida com regime especial de tributação (E0588).", "issRetido"},
        {"retenção sem alíquota", [](DpsDados& d) { d.issRetido = true; },
         "Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.", "aliquotaIssEscalada"},
    };
    for (const auto& caso : casos) {
        // A new sample for each row, so one row's change cannot reach the next.
        DpsDados d = DpsExemplo();
        caso.alterar(d);
        std::string campo;
        EXPECT_EQ(validacaoFalha(d, &campo), caso.mensagem) << caso.nome;
        EXPECT_EQ(campo, caso.campo) << caso.nome;
    }
}

// Data from any caller that the layout would refuse, or that only the API would catch after the
// number is taken: refused before a byte is written, naming the field.
TEST_F(DpsComRelogioFixo, LimitesDoLeiauteCodigosETextoRecusadosAntes) {
    struct Caso {
        const char* nome;
        std::function<void(DpsDados&)> alterar;
        // Field first and message second, the reverse of the struct in the previous test. Both are
        // strings, so rows copied between the two tables compile with the values swapped.
        std::string campo;
        std::string mensagem;  // empty: only the field is checked
    };
    // Numeric rows sit just past a limit: 10000 is one step above 99.99, and the amount and the
    // DPS number are one above 999999999999999. The Latin-1 rows hold single bytes such as C9
    // followed by an ASCII letter, which is not valid UTF-8 and could not go into a document
    // declared as UTF-8.
    const Caso casos[] = {
        {"pTotTribSN negativo", [](DpsDados& d) { d.pTotTribSnEscalada = -1; }, "pTotTribSnEscalada",
         "Informe um percentual entre 0,01 e 99,99."},
        {"pTotTribSN acima de 99,99", [](DpsDados& d) { d.pTotTribSnEscalada = 10000; }, "pTotTribSnEscalada",
         ""},
        {"opção do Simples 99", [](DpsDados& d) { d.opcaoSimplesNacional = 99; }, "opcaoSimplesNacional",
         "Escolha a opção pelo Simples Nacional."},
        {"regime especial 7", [](DpsDados& d) { d.regimeEspecialTributacao = 7; }, "regimeEspecialTributacao",
         ""},
        {"valor acima do leiaute", [](DpsDados& d) { d.valorCentavos = 1'000'000'000'000'000; },
         "valorCentavos", ""},
        {"nDPS com 16 dígitos", [](DpsDados& d) { d.numeroDps = 1'000'000'000'000'000; }, "numeroDps",
         "Número da DPS deve estar entre 1 e 999999999999999."},
        {"nDPS negativo", [](DpsDados& d) { d.numeroDps = -3; }, "numeroDps", ""},
        {"série com letras", [](DpsDados& d) { d.serie = "00abc"; }, "serie",
         "Use uma série entre 1 e 49999"},
        {"e-mail sem arroba", [](DpsDados& d) { d.tomadorEmail = "maria.exemplo.com"; }, "tomadorEmail",
         "E-mail inválido"},
        {"nome em Latin-1", [](DpsDados& d) { d.tomadorNome = "CLI\xC9NTE"; }, "tomadorNome", ""},
        {"descrição em Latin-1", [](DpsDados& d) { d.descricaoServico = "Manuten\xE7\xE3o"; },
         "descricaoServico", ""},
        {"CNPJ alfanumérico do tomador",
         [](DpsDados& d) {
             d.tomadorTipoDocumento = 2;
             // An alphanumeric CNPJ gets its own explanation rather than the invalid document
             // message, with the number shown masked as 12.ABC.345/01DE-35.
             d.tomadorDocumento = "12ABC34501DE35";
             // The customer's name is quoted in the expected message, so it has to be set together
             // with the document.
             d.tomadorNome = "ALFA NOVA LTDA";
         },
         "tomadorDocumento",
         "O tomador ALFA NOVA LTDA tem CNPJ alfanumérico (12.ABC.345/01DE-35), que o leiaute nacional da "
         "NFS-e "
         "ainda não aceita. A nota não foi enviada."},
        {"CNPJ alfanumérico do prestador", [](DpsDados& d) { d.cnpjPrestador = "12ABC34501DE35"; },
         "cnpjPrestador",
         "O CNPJ alfanumérico do prestador (12.ABC.345/01DE-35) ainda não é aceito pelo leiaute nacional da "
         "NFS-e. A nota não foi enviada."},
    };
    for (const auto& caso : casos) {
        DpsDados d = DpsExemplo();
        caso.alterar(d);
        std::string campo;
        const auto mensagem = validacaoFalha(d, &campo);
        // The message is added to the failure output because rows with an empty mensagem do not
        // compare it, and it tells which other rule fired if the field is wrong.
        EXPECT_EQ(campo, caso.campo) << caso.nome << ": " << mensagem;
        if (!caso.mensagem.empty()) {
            EXPECT_EQ(mensagem, caso.mensagem) << caso.nome;
        }
    }
    // The limits themselves pass, and the document they give is one the layout accepts.
    DpsDados d = DpsExemplo();
    // 15 digits of cents give 13 whole digits and 2 decimals, so the last accepted amount is
    // 9999999999999.99; one cent more is the refused row above.
    d.valorCentavos = 999'999'999'999'999;
    d.numeroDps = 999'999'999'999'999;
    d.pTotTribSnEscalada = 9999;
    const auto xml = builder.build(d);
    EXPECT_NE(xml.find("<vServ>9999999999999.99</vServ>"), std::string::npos);
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

TEST_F(DpsComRelogioFixo, FaixaDaAliquotaRetida) {
    DpsDados d = DpsExemplo();
    d.issRetido = true;
    // Both ends of the range are accepted: 180 is 1.80% and 500 is 5.00%.
    for (std::int64_t aliquota : {180, 500}) {
        d.aliquotaIssEscalada = aliquota;
        EXPECT_NO_THROW(builder.build(d)) << aliquota;
    }
    d.aliquotaIssEscalada = 500;
    EXPECT_NE(builder.build(d).find("<tpRetISSQN>2</tpRetISSQN><pAliq>5.00</pAliq>"), std::string::npos);
    // One hundredth of a point outside each end, which makes any shift of the limits visible.
    for (std::int64_t aliquota : {179, 501}) {
        d.aliquotaIssEscalada = aliquota;
        std::string campo;
        EXPECT_EQ(validacaoFalha(d, &campo), "Informe uma alíquota de ISS entre 1,80% e 5,00% para retenção.")
            << aliquota;
        EXPECT_EQ(campo, "aliquotaIssEscalada");
    }
    // Regime 0 or absent does not block the retention.
    d.aliquotaIssEscalada = 300;
    d.regimeEspecialTributacao = 0;
    EXPECT_NO_THROW(builder.build(d));
}

// The totals take one of two forms: three zero amounts when no percentage is given, or pTotTribSN
// alone when there is one. The test checks for each form that the other is absent.
TEST_F(DpsComRelogioFixo, TotaisDeTributos) {
    DpsDados d = DpsExemplo();
    const auto semPercentual = builder.build(d);
    EXPECT_NE(
        semPercentual.find("<totTrib><vTotTrib><vTotTribFed>0.00</vTotTribFed><vTotTribEst>0.00</vTotTribEst>"
                           "<vTotTribMun>0.00</vTotTribMun></vTotTrib></totTrib>"),
        std::string::npos);
    EXPECT_EQ(semPercentual.find("pTotTribSN"), std::string::npos);
    d.pTotTribSnEscalada = 1034;
    const auto comPercentual = builder.build(d);
    EXPECT_NE(comPercentual.find("<totTrib><pTotTribSN>10.34</pTotTribSN></totTrib>"), std::string::npos);
    // This search also matches vTotTribFed, vTotTribEst and vTotTribMun, so it rules out the whole
    // group of amounts.
    EXPECT_EQ(comPercentual.find("vTotTrib"), std::string::npos);
}

// Simples Nacional option × apportionment regime × special regime × withholding, as the API combines
// them: what each writes in regTrib and tribMun, and the combinations the API refuses (E0166, E0174,
// E0175) refused before sending, naming the field.
TEST_F(DpsComRelogioFixo, RegimeTributarioComoAApiCombina) {
    struct Caso {
        int opcao;
        std::optional<int> apuracao;
        std::optional<int> especial;
        bool retido;
        // Holds the inner content of regTrib in full, so an element that should have been left out
        // is noticed as well.
        std::string regTrib;  // expected, or empty when refused
        std::string tribMun;
        std::string campoRecusado;
    };
    const std::string semRetencao = "<tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>1</tpRetISSQN></tribMun>";
    // Under apportionment regimes 2 and 3 the withholding is declared but pAliq is left out, even
    // though the loop sets a rate of 250; under regime 1 the same rate is written as 2.50.
    const std::string retidoSemAliquota =
        "<tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>2</tpRetISSQN></tribMun>";
    // Options 1 and 2 write no regApTribSN. Option 3 requires one: 1, 2 and 3 are accepted, a
    // missing value or 4 is refused. A special regime that is absent or 0 is written as 0 either
    // way. Special regime 3 passes with 3/2 but not with 3/1, and option 2 refuses special regime
    // 1.
    const Caso casos[] = {
        {1, std::nullopt, std::nullopt, false, "<opSimpNac>1</opSimpNac><regEspTrib>0</regEspTrib>",
         semRetencao, ""},
        // A stale regime of an earlier ME/EPP period is never written for another option (E0162).
        {1, 1, 3, false, "<opSimpNac>1</opSimpNac><regEspTrib>3</regEspTrib>", semRetencao, ""},
        {2, 2, 0, false, "<opSimpNac>2</opSimpNac><regEspTrib>0</regEspTrib>", semRetencao, ""},
        {2, std::nullopt, 1, false, "", "", "regimeEspecialTributacao"},
        {3, 1, std::nullopt, false,
         "<opSimpNac>3</opSimpNac><regApTribSN>1</regApTribSN><regEspTrib>0</regEspTrib>", semRetencao, ""},
        {3, 1, 0, true, "<opSimpNac>3</opSimpNac><regApTribSN>1</regApTribSN><regEspTrib>0</regEspTrib>",
         "<tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>2</tpRetISSQN><pAliq>2.50</pAliq></tribMun>", ""},
        {3, 1, 3, false, "", "", "regimeEspecialTributacao"},
        {3, 2, 3, false, "<opSimpNac>3</opSimpNac><regApTribSN>2</regApTribSN><regEspTrib>3</regEspTrib>",
         semRetencao, ""},
        {3, 2, std::nullopt, true,
         "<opSimpNac>3</opSimpNac><regApTribSN>2</regApTribSN><regEspTrib>0</regEspTrib>", retidoSemAliquota,
         ""},
        {3, 3, std::nullopt, true,
         "<opSimpNac>3</opSimpNac><regApTribSN>3</regApTribSN><regEspTrib>0</regEspTrib>", retidoSemAliquota,
         ""},
        {3, std::nullopt, std::nullopt, false, "", "", "regimeApuracaoSimplesNacional"},
        {3, 4, std::nullopt, false, "", "", "regimeApuracaoSimplesNacional"},
    };
    for (const auto& caso : casos) {
        DpsDados d = DpsExemplo();
        d.opcaoSimplesNacional = caso.opcao;
        d.regimeApuracaoSimplesNacional = caso.apuracao;
        d.regimeEspecialTributacao = caso.especial;
        if (caso.retido) {
            d.issRetido = true;
            d.aliquotaIssEscalada = 250;
        }
        // Labels a row as option/apportionment/special with a dash for a missing value, for
        // example 3/2/-. Withholding is not part of the label, so two rows differing just in that
        // would look alike in a failure.
        const std::string nome = std::to_string(caso.opcao) + "/" +
                                 (caso.apuracao ? std::to_string(*caso.apuracao) : "-") + "/" +
                                 (caso.especial ? std::to_string(*caso.especial) : "-");
        if (!caso.campoRecusado.empty()) {
            std::string campo;
            EXPECT_NE(validacaoFalha(d, &campo), "<nenhuma falha>") << nome;
            EXPECT_EQ(campo, caso.campoRecusado) << nome;
            // Nothing was generated for a refused row; going on to build below would throw out of
            // the test and skip the remaining rows.
            continue;
        }
        const auto xml = builder.build(d);
        // The enclosing tags make this an exact match of the group's content, not just a search
        // for some of its elements.
        EXPECT_NE(xml.find("<regTrib>" + caso.regTrib + "</regTrib>"), std::string::npos) << nome << "\n"
                                                                                          << xml;
        EXPECT_NE(xml.find(caso.tribMun), std::string::npos) << nome << "\n" << xml;
        EXPECT_TRUE(teste::segueOLeiaute(xml)) << nome;
    }
}

// The API takes no element with empty text: a required one is refused naming its field, blanks at
// the ends of names and of the description are not sent.
TEST_F(DpsComRelogioFixo, NenhumElementoVazioNemComBrancoNasPontas) {
    struct Caso {
        std::function<void(DpsDados&)> alterar;
        std::string campo;
    };
    const Caso recusados[] = {
        {[](DpsDados& d) { d.tomadorLogradouro = ""; }, "tomadorLogradouro"},
        {[](DpsDados& d) { d.tomadorLogradouro = "   "; }, "tomadorLogradouro"},
        {[](DpsDados& d) { d.tomadorNumero = ""; }, "tomadorNumero"},
        {[](DpsDados& d) { d.tomadorBairro = " "; }, "tomadorBairro"},
        {[](DpsDados& d) { d.tomadorNome = " \t"; }, "tomadorNome"},
    };
    for (const auto& caso : recusados) {
        DpsDados d = DpsExemplo();
        caso.alterar(d);
        std::string campo;
        // The message is ignored here because the field is enough: if build accepted the data,
        // campo would stay empty and the comparison below would fail.
        validacaoFalha(d, &campo);
        EXPECT_EQ(campo, caso.campo);
    }
    DpsDados d = DpsExemplo();
    d.tomadorNome = " Maria da Silva\n";
    // The blanks around the text go but the line break inside it stays, unlike in observacoes,
    // where inner whitespace is collapsed.
    d.descricaoServico = "\n  Desenvolvimento\nde sistema  \n";
    const auto xml = builder.build(d);
    EXPECT_NE(xml.find("<xNome>Maria da Silva</xNome>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<xDescServ>Desenvolvimento\nde sistema</xDescServ>"), std::string::npos) << xml;
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

// An export needs both fields. Without paisResultado it is refused, and the refusal tests start
// from this valid pair and spoil the country.
TributacaoNota exportacao() {
    TributacaoNota t;
    t.tribIssqn = kTribIssqnExportacao;
    t.paisResultado = "US";
    return t;
}

// Zero is a real type here and not a missing one: this note is accepted, while an immunity with
// tipoImunidade unset is refused.
TributacaoNota imunidade() {
    TributacaoNota t;
    t.tribIssqn = kTribIssqnImunidade;
    t.tipoImunidade = 0;
    return t;
}

// Figures chosen to be followed by hand from the sample's 1500.00. The unconditional discount of
// 100.00 leaves a base of 1400.00; PIS at 0.65% gives 9.10 and COFINS at 3.00% gives 42.00. The
// conditional discount of 0.05 does not lower the base. The one-cent CP value checks that small
// amounts keep their leading zeros, as 0.01.
TributacaoNota todasAsRetencoes() {
    TributacaoNota t;
    t.descontoIncondicionadoCentavos = 10000;
    t.descontoCondicionadoCentavos = 5;
    t.cstPisCofins = "01";
    t.aliquotaPisEscalada = 65;
    t.aliquotaCofinsEscalada = 300;
    t.pisCofinsRetido = true;
    t.retencaoCpCentavos = 1;
    t.retencaoIrrfCentavos = 2100;
    t.retencaoCsllCentavos = 1400;
    return t;
}

// The groups beyond the plain note, each written where the layout puts it, with the values as
// the figures of the note compute them.
TEST_F(DpsComRelogioFixo, GruposDeTributacaoTomadorExteriorESubstituicao) {
    // Passing no NIF makes the customer carry the reason element cNaoNIF with 2 instead, and
    // leaving out the substitution reason gives cMotivo 02.
    const auto xml = builder.build(DpsExemplo()
                                       .tomadorExterior(std::nullopt)
                                       .tributacao(todasAsRetencoes())
                                       .substituta(std::string(50, '7')));
    // The fragments begin or end in neighbouring elements to fix the position of each group: subst
    // between cLocEmi and prest, the discounts between vServPrest and trib, and tribFed between
    // tribMun and totTrib.
    for (const char* trecho : {
             "<cLocEmi>4205407</cLocEmi><subst><chSubstda>77777777777777777777777777777777777777777777777777"
             "</chSubstda><cMotivo>02</cMotivo></subst><prest>",
             "<toma><cNaoNIF>2</cNaoNIF><xNome>Acme Software Inc.</xNome><end><endExt><cPais>US</cPais>"
             "<cEndPost>94105</cEndPost><xCidade>San Francisco</xCidade><xEstProvReg>California</xEstProvReg>"
             "</endExt><xLgr>Market Street</xLgr>",
             "<vServPrest><vServ>1500.00</vServ></vServPrest><vDescCondIncond><vDescIncond>100.00</"
             "vDescIncond>"
             "<vDescCond>0.05</vDescCond></vDescCondIncond><trib>",
             "</tribMun><tribFed><piscofins><CST>01</CST><vBCPisCofins>1400.00</vBCPisCofins><pAliqPis>0.65"
             "</pAliqPis><pAliqCofins>3.00</pAliqCofins><vPis>9.10</vPis><vCofins>42.00</vCofins>"
             "<tpRetPisCofins>1</tpRetPisCofins></piscofins><vRetCP>0.01</vRetCP><vRetIRRF>21.00</vRetIRRF>"
             "<vRetCSLL>14.00</vRetCSLL></tribFed><totTrib>",
         }) {
        EXPECT_NE(xml.find(trecho), std::string::npos) << trecho << "\n" << xml;
    }
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

// What the API refuses in these groups is refused before a number is spent, naming the field.
TEST_F(DpsComRelogioFixo, CombinacoesRecusadasDosGrupos) {
    // Puts a tax group on the otherwise valid sample, so a refusal can be traced to that group.
    const auto com = [](TributacaoNota t) { return DpsExemplo().tributacao(std::move(t)); };
    TributacaoNota paisBrasil = exportacao();
    paisBrasil.paisResultado = "BR";
    TributacaoNota paisDesconhecido = exportacao();
    paisDesconhecido.paisResultado = "ZZ";
    // A type of immunity on a note that does not declare immunity; the two fields must come
    // together or not at all.
    TributacaoNota tipoSemImunidade;
    tipoSemImunidade.tipoImunidade = 1;
    TributacaoNota descontoDemais;
    descontoDemais.descontoIncondicionadoCentavos = 100000;
    // The two discounts add up to 150001 cents, one more than the sample's 150000.
    descontoDemais.descontoCondicionadoCentavos = 50001;
    TributacaoNota liquidoNegativo;
    // One cent above the service value, so the net amount would be -0.01. The field named in the
    // refusal is the service value, not this withholding.
    liquidoNegativo.retencaoIrrfCentavos = 150001;
    TributacaoNota retidoSemCst;
    retidoSemCst.pisCofinsRetido = true;
    DpsDados regimeEspecial = com(imunidade());
    // Option 1 with special regime 3 is accepted on an ordinary note, as the regime table above
    // shows, so the refusal here comes from combining the special regime with immunity.
    regimeEspecial.opcaoSimplesNacional = 1;
    regimeEspecial.regimeApuracaoSimplesNacional.reset();
    regimeEspecial.regimeEspecialTributacao = 3;
    DpsDados exteriorSemNada = DpsExemplo().tomadorExterior(std::nullopt);
    // A customer abroad needs either a NIF or the reason for not having one; removing the reason
    // leaves neither.
    exteriorSemNada.tomadorMotivoSemNif.reset();
    DpsDados exteriorNoBrasil = DpsExemplo().tomadorExterior();
    exteriorNoBrasil.tomadorPais = "BR";
    struct Caso {
        const char* nome;
        DpsDados dados;
        const char* campo;
        // Just a characteristic part of the message, so rewording the rest does not break the
        // test.
        const char* trecho;
    };
    const Caso casos[] = {
        {"regime especial", regimeEspecial, "tribIssqn", "(E0172)"},
        {"ISS retido na imunidade", com(imunidade()).issRetido(), "issRetido", "não há ISS a reter"},
        {"imunidade sem tipo", com(TributacaoNota{.tribIssqn = 2}), "tipoImunidade", "Informe o tipo"},
        {"tipo sem imunidade", com(tipoSemImunidade), "tipoImunidade", "só se informa"},
        {"exportação sem país", com(TributacaoNota{.tribIssqn = 3}), "paisResultado", "Informe o país"},
        {"exportação para o Brasil", com(paisBrasil), "paisResultado", "diferente de BR"},
        {"país fora da tabela", com(paisDesconhecido), "paisResultado", "tabela de países"},
        {"descontos acima do valor", com(descontoDemais), "descontoIncondicionadoCentavos", "excedem"},
        {"líquido negativo", com(liquidoNegativo), "valorCentavos", "negativo"},
        {"PIS/COFINS retidos sem CST", com(retidoSemCst), "cstPisCofins", "CST"},
        {"exterior sem NIF nem motivo", exteriorSemNada, "tomadorMotivoSemNif", "NIF"},
        {"exterior no Brasil", exteriorNoBrasil, "tomadorPais", "diferente de BR"},
        {"motivo de substituição fora da lista", DpsExemplo().substituta(std::string(50, '7'), 6),
         "motivoSubstituicao", "01 a 05 ou 99"},
        {"outros sem descrição", DpsExemplo().substituta(std::string(50, '7'), 99),
         "justificativaSubstituicao", "Descreva"},
        {"descrição curta", DpsExemplo().substituta(std::string(50, '7'), 1, "Errado"),
         "justificativaSubstituicao", "entre 15 e 255"},
        {"chave curta", DpsExemplo().substituta("123", 1), "chaveSubstituida", "50 dígitos"},
    };
    for (const auto& caso : casos) {
        std::string campo;
        const std::string mensagem = validacaoFalha(caso.dados, &campo);
        EXPECT_EQ(campo, caso.campo) << caso.nome << ": " << mensagem;
        EXPECT_NE(mensagem.find(caso.trecho), std::string::npos) << caso.nome << ": " << mensagem;
    }
}

// Every kind of DPS the product sends follows the layout's schema: CPF and CNPJ customers, every
// optional element, ISS withheld, competência before and after the IBS/CBS group, long accented texts.
TEST(DpsBuilderTest, TodoTipoDeDpsSegueOLeiaute) {
    // The fixed date is in November 2026, so the 2026-11 row uses the current month, which is
    // accepted; any later month added to the list would be refused.
    const DpsBuilder builder{std::make_shared<RelogioFixo>(sys_days{2026y / November / 5} + 12h, -3h)};
    std::string longa;
    // Each pass adds 38 characters, so the loop ends after 52 passes with 1976. The mix of
    // accents, a dash, curly quotes and the euro sign takes two or three bytes for many of them,
    // making the text much longer in bytes than in characters.
    while (texto::contarCaracteres(longa) < 1950) {
        longa += "Manutenção ção ÁÉÍÓÚ ãõ ç — “aspas” € ";
    }
    const std::vector<std::pair<std::string, DpsDados>> casos = {
        {"mínima", DpsExemplo()},
        {"cnpj", DpsExemplo().tomadorEmpresa()},
        {"completa", DpsExemplo().completa()},
        {"retida", DpsExemplo().completa().issRetido(500)},
        {"ibs/cbs", DpsExemplo().competencia("2026-10")},
        {"ibs/cbs completa", DpsExemplo().completa().issRetido().tomadorEmpresa().competencia("2026-11")},
        {"texto longo", DpsExemplo().completa().descricao(longa)},
        {"exportação", DpsExemplo().completa().tomadorExterior().tributacao(exportacao())},
        {"exterior sem NIF", DpsExemplo().tomadorExterior(std::nullopt).competencia("2026-10")},
        {"imunidade", DpsExemplo().tributacao(imunidade())},
        {"não incidência", DpsExemplo().completa().tributacao(TributacaoNota{.tribIssqn = 4})},
        {"descontos e retenções federais",
         DpsExemplo().completa().issRetido().tributacao(todasAsRetencoes())},
        {"substituta",
         DpsExemplo().completa().substituta(std::string(50, '7'), 99, "Tomador informado errado")},
    };
    for (const auto& [nome, dados] : casos) {
        // Checks the structure alone; the values are covered by the tests above. If build threw
        // for one row, the exception would end the test and the rows after it would not run.
        EXPECT_TRUE(teste::segueOLeiaute(builder.build(dados))) << nome;
    }
}

// Both helpers take integers with two implied decimals, so no floating point rounding is involved
// in the expected strings.
TEST(DpsBuilderTest, FormatosDeValorEAliquota) {
    EXPECT_EQ(DpsBuilder::_formatValor(150000), "1500.00");
    EXPECT_EQ(DpsBuilder::_formatValor(5), "0.05");
    EXPECT_EQ(DpsBuilder::_formatValor(123456), "1234.56");
    // Larger than a 32-bit integer can hold, so the amount has to stay in a 64-bit type all the
    // way.
    EXPECT_EQ(DpsBuilder::_formatValor(123456789012), "1234567890.12");
    // The whole part is zero and zero has no sign, so the minus must be handled apart from the
    // division by 100; otherwise this would print as 0.05.
    EXPECT_EQ(DpsBuilder::_formatValor(-5), "-0.05");
    EXPECT_EQ(DpsBuilder::_formatAliquota(500), "5.00");
    EXPECT_EQ(DpsBuilder::_formatAliquota(201), "2.01");
    EXPECT_EQ(DpsBuilder::_formatAliquota(1234), "12.34");
}

TEST(DpsBuilderTest, CompetenciaParaData) {
    const RelogioFixo relogio{sys_days{2025y / March / 10}, -3h};
    // The day is the first of the month whatever the day on the clock.
    EXPECT_EQ(DpsBuilder::_competenciaToDate("2025-03", relogio), "2025-03-01");
    try {
        DpsBuilder::_competenciaToDate("2025-04", relogio);
        // Reached only when the call above does not throw; without it a missing exception would
        // let the test pass.
        ADD_FAILURE();
    } catch (const ValidationException& erro) {
        // The wording differs from the one build gives for the same mistake in
        // RegrasDeValidacaoNaOrdem, so the two texts must be maintained separately.
        EXPECT_EQ(erro.message(),
                  "Competência inválida: \"2025-04\". Use o formato AAAA-MM com mês entre 01 e 12 e não no "
                  "futuro.");
        EXPECT_EQ(erro.field(), "competencia");
    }
}

TEST(DpsBuilderTest, IdentificadorDaDps) {
    // The 45 characters are DPS, 7 digits of municipality, a 2, 14 of CNPJ, 5 of series and 15 of
    // number. Series 1 is padded to 00001 and number 57 to 000000000000057.
    EXPECT_EQ(DpsBuilder::_gerarIdDps("4205407", "11222333000181", "1", 57),
              "DPS420540721122233300018100001000000000000057");
    EXPECT_EQ(DpsBuilder::_gerarIdDps("4205407", "11222333000181", "00001", 57).size(), 45u);
    // Short codes are padded with zeros on the left: 420540 becomes 0420540 and the 13-digit CNPJ
    // becomes 01122233300018. Series and number already fill their widths.
    EXPECT_EQ(DpsBuilder::_gerarIdDps("420540", "1122233300018", "49999", 999999999999999),
              "DPS042054020112223330001849999999999999999999");
    try {
        // Padding never cuts, so an 8-digit municipality gives 46 characters and the length check
        // throws. It is a logic_error and not a validation message because build already refuses
        // such a code from the user.
        DpsBuilder::_gerarIdDps("42054070", "11222333000181", "1", 57);
        ADD_FAILURE();
    } catch (const std::logic_error& erro) {
        EXPECT_STREQ(
            erro.what(),
            "Id do infDPS com tamanho inválido: 46 chars (esperado 45). IBGE=42054070, CNPJ=11222333000181, "
            "série=00001, nDPS=000000000000057.");
    }
    // The smallest 16-digit number, which also overflows its part of the Id by one character.
    EXPECT_THROW(DpsBuilder::_gerarIdDps("4205407", "11222333000181", "1", 1000000000000000),
                 std::logic_error);
}

// The IBS/CBS group from competência 2026-10, with the shipped classification table.
class DpsComIbsCbs : public ::testing::Test {
  protected:
    // Midnight UTC on 1 December is 21:00 on 30 November at this offset, so the local month is
    // still November; the tests using this fixture go no further than 2026-11.
    std::shared_ptr<const Relogio> relogio =
        std::make_shared<RelogioFixo>(sys_days{2026y / December / 1}, -3h);

    // Sets the three fields that matter to the group: the month decides whether it is written, and
    // the service code with the NBS code selects the classification. The builder is left to each
    // test because one of them supplies its own table.
    DpsDados dados(std::string competencia, std::string ctrib, std::string nbs) const {
        DpsDados d = DpsExemplo();
        d.competencia = std::move(competencia);
        d.codigoTributacaoIss = std::move(ctrib);
        d.codigoNbs = std::move(nbs);
        return d;
    }
};

TEST_F(DpsComIbsCbs, SetembroNaoConsultaATabela) {
    // An empty table makes any lookup fail, which turns the September build into proof that no
    // lookup takes place. October is the first month that needs one, and the same service is then
    // refused naming codigoNbs.
    const DpsBuilder semTabela{
        relogio, std::make_shared<TabelaClassificacaoIbsCbs>(TabelaClassificacaoIbsCbs::Entradas{})};
    EXPECT_EQ(semTabela.build(dados("2026-09", "010101", "115021000")).find("IBSCBS"), std::string::npos);
    try {
        semTabela.build(dados("2026-10", "010101", "115021000"));
        ADD_FAILURE();
    } catch (const ValidationException& erro) {
        EXPECT_EQ(erro.message(),
                  "Não há classificação IBS/CBS configurada para este serviço. Verifique o código NBS e a "
                  "tributação "
                  "nacional.");
        EXPECT_EQ(erro.field(), "codigoNbs");
    }
}

TEST_F(DpsComIbsCbs, ParSemClassificacaoFalha) {
    const DpsBuilder builder{relogio};
    std::string campo;
    try {
        // This NBS code does exist in the table under service 070201, as the next test shows. It
        // is the pair with 010101 that has no classification.
        builder.build(dados("2026-11", "010101", "101011100"));
        ADD_FAILURE();
    } catch (const ValidationException& erro) {
        EXPECT_EQ(erro.field(), "codigoNbs");
    }
}

TEST_F(DpsComIbsCbs, LinhasConhecidasDaTabela) {
    const DpsBuilder builder{relogio};
    struct Caso {
        const char* ctrib;
        const char* nbs;
        // More than one entry means that the table allows several classifications for the pair and
        // that the builder may choose any of them.
        std::vector<std::string> aceitos;  // "cIndOp|cClassTrib"
    };
    const Caso casos[] = {
        {"010101", "115021000", {"100301|000001"}},
        {"010501", "111032100", {"100501|000001"}},
        {"010701", "115013000", {"050101|000001"}},
        {"042201", "109101000", {"100301|820001"}},
        {"042201", "109109000", {"100301|820001"}},
        {"042301", "109101000", {"100301|820001"}},
        {"042301", "109109000", {"100301|820001"}},
        {"070201", "101011100", {"020201|200046", "020202|200046"}},
        {"070201", "101079000", {"020201|200046", "020202|200046"}},
        {"100201", "106070000", {"100301|820007"}},
        {"100201", "109051100", {"100301|820007"}},
        {"100201", "109051200", {"100301|820007"}},
        {"150101", "109014000", {"100301|820007"}},
        {"150101", "109064000", {"100301|820007"}},
        {"160101", "104011119", {"060101|400001", "060101|200021", "060101|000001"}},
        {"160101", "104011610", {"060101|400001", "060101|200021", "060101|000001"}},
        {"160101", "104011690", {"060101|400001", "060101|200021", "060101|000001"}},
        {"220101", "106042100", {"080101|820006"}},
        {"220101", "106042200", {"080101|820006"}},
    };
    for (const auto& caso : casos) {
        const auto xml = builder.build(dados("2026-10", caso.ctrib, caso.nbs));
        bool encontrado = false;
        for (const auto& aceito : caso.aceitos) {
            // The six digits of cIndOp come before the separator at index 6, and cClassTrib starts
            // at index 7: "020201|200046" splits into 020201 and 200046.
            const auto cIndOp = aceito.substr(0, 6);
            const auto cClassTrib = aceito.substr(7);
            // CST is expected to be the first three digits of cClassTrib, so 200046 goes with 200
            // and 000001 with 000.
            const std::string grupo = "<IBSCBS><finNFSe>0</finNFSe><cIndOp>" + cIndOp +
                                      "</cIndOp><indDest>0</indDest><valores><trib><gIBSCBS><CST>" +
                                      cClassTrib.substr(0, 3) + "</CST><cClassTrib>" + cClassTrib +
                                      "</cClassTrib></gIBSCBS></trib></valores></IBSCBS></infDPS></DPS>";
            // Comparing with the end of the document also proves that the group is the last child
            // of infDPS. One accepted alternative is enough for the row to pass.
            encontrado = encontrado || xml.ends_with(grupo);
        }
        EXPECT_TRUE(encontrado) << caso.ctrib << "|" << caso.nbs << "\n" << xml;
    }
}

}  // namespace
}  // namespace quenora
