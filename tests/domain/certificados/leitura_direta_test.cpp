// The one-pass reader the signer uses for plain documents must give exactly what the general
// path (a libxml2 tree, its exclusive C14N, its rewrite) gives, and must decline the rest.
#include <gtest/gtest.h>

#include "pki_teste.h"
#include "services/certificados/leitura_direta_p.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/certificados/xml_signer_p.h"
#include "services/fiscal/dps_builder.h"

namespace quenora {
namespace {

using teste::PkiDeTeste;

const PemKeyInfo& chave() {
    static const PemKeyInfo chave = [] {
        const auto& pki = PkiDeTeste::instancia();
        const auto material = Pkcs12Parser().extrairKeyMaterial(pki.bytes("a1-3des.pfx"), pki.senha());
        return PemKeyInfo(material.privateKeyPem.texto(), material.certificateDer);
    }();
    return chave;
}

std::string dpsDoBuilder(const std::string& descricao) {
    using namespace std::chrono;
    DpsDados d;
    d.idDps = DpsBuilder::_gerarIdDps("4205407", "11222333000181", "00001", 57);
    d.cnpjPrestador = "11222333000181";
    d.codigoMunicipioIbgePrestador = d.codigoMunicipioIbgePrestacao = "4205407";
    d.opcaoSimplesNacional = 3;
    d.regimeApuracaoSimplesNacional = 1;
    d.codigoNbs = "115021000";
    d.codigoTributacaoIss = "010101";
    d.competencia = "2026-10";
    d.valorCentavos = 150000;
    d.descricaoServico = descricao;
    d.tomadorDocumento = "11444777000161";
    d.tomadorNome = "Cliente & Filhos <Ltda>";
    d.tomadorMunicipioIbge = "4205407";
    d.tomadorCep = "88000000";
    d.tomadorLogradouro = "Rua das Flores";
    d.tomadorNumero = "10";
    d.tomadorBairro = "Centro";
    d.observacoes = "Linha 1\nLinha 2\tcom tab";
    d.serie = "00001";
    d.numeroDps = 57;
    d.pTotTribSnEscalada = 1034;
    return DpsBuilder(std::make_shared<RelogioFixo>(sys_days{2026y / 11 / 10} + 14h, -3h)).build(d);
}

const std::string kNs = R"( xmlns="http://www.sped.fazenda.gov.br/nfse")";

struct Caso {
    std::string nome;
    std::string xml;
    friend void PrintTo(const Caso& caso, std::ostream* saida) { *saida << caso.nome; }
};

class LeituraDiretaIgualAArvore : public testing::TestWithParam<Caso> {};

TEST_P(LeituraDiretaIgualAArvore, assinaturaByteABytePelosDoisCaminhos) {
    const auto& xml = GetParam().xml;
    ASSERT_TRUE(leitura_direta::ler(xml, "DPS", "infDPS").has_value()) << xml;
    const auto direto = XmlSigner().sign(chave(), xml);
    EXPECT_EQ(direto, assinatura_xml::assinarPelaArvore(chave(), xml, "DPS", "infDPS"));
    const auto verificacao = XmlSigner::verificar(direto);
    EXPECT_TRUE(verificacao.valida) << verificacao.detalhe << "\n" << direto;
}

INSTANTIATE_TEST_SUITE_P(
    Documentos, LeituraDiretaIgualAArvore,
    testing::Values(
        Caso{"builder", dpsDoBuilder("Consultoria \"A&B\" <TI> ]]> fim")},
        Caso{"builderUnicodeEControles", dpsDoBuilder("Manutenção \xC2\x80 \xF0\x9F\x98\x80 \x7F fim")},
        Caso{"semDeclaracaoNemNamespace", R"(<DPS><infDPS Id="a"><x>1</x></infDPS></DPS>)"},
        // Attributes out of order, every escape, literal blanks in values, blanks in tags.
        Caso{"atributosEReferencias",
             R"(<?xml version="1.0" encoding="UTF-8"?>)"
             "\n<DPS versao=\"1.00\"" +
                 kNs +
                 R"( ><infDPS  z = 'b&apos;"' Id="DPS&#x31;" a="1 &amp; &lt; &gt; &#9;&#10;&#13;	x
y"><t>a &amp; &lt; &gt; &quot; &apos; &#65;&#x42; &#xD; ]]&gt; ]] > &#x1F600; é</t ><v/><w></w>)"
                 "\n  <k b='2' a='1'>  </k>\n</infDPS>\n<depois Id=\"x\"/></DPS>\n"},
        // The signed element's namespace changes below it and is declared again unchanged.
        Caso{"namespacesAninhados", "<DPS" + kNs +
                                        R"(><infDPS Id="a"><x xmlns="http://outro.example/ns"><y/></x>)"
                                        "<z" +
                                        kNs + R"(><w/></z></infDPS></DPS>)"},
        Caso{"idMaiusculoEOutroInfDpsDepois",
             "<DPS" + kNs + R"(><infDPS ID="b" id="c"/><infDPS Id="d"/><fim/></DPS>)"},
        // Spelled as the writer spells it, so the input is kept: the references it writes the
        // same way, U+0085, quotes and ">" left bare.
        Caso{"referenciasQueOEscritorMantem",
             "<DPS" + kNs +
                 "><infDPS Id=\"a\" b=\"&quot;&amp;&lt;'>\">&amp;&lt;\"'> \xC2\x85 é</infDPS></DPS>"},
        // Each a single trait the writer spells otherwise, so the input is rewritten.
        Caso{"espacoAntesDaRaiz",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DPS><infDPS Id=\"a\"/></DPS>"},
        Caso{"espacoAposARaiz", "<DPS><infDPS Id=\"a\"/></DPS>\n"},
        Caso{"namespaceAntesDoAtributo", "<DPS" + kNs + R"( versao="1.01"><infDPS Id="a"/></DPS>)"},
        Caso{"aspasSimples", R"(<DPS><infDPS Id='a'/></DPS>)"},
        Caso{"doisEspacosAntesDoAtributo", R"(<DPS><infDPS  Id="a"/></DPS>)"},
        Caso{"quebraAntesDoAtributo", "<DPS><infDPS\nId=\"a\"/></DPS>"},
        Caso{"espacoNoIgual", R"(<DPS><infDPS Id ="a"/></DPS>)"},
        Caso{"espacoAntesDoFimDaMarca", R"(<DPS><infDPS Id="a" ></infDPS></DPS>)"},
        Caso{"espacoAntesDaBarra", R"(<DPS><infDPS Id="a"><x /></infDPS></DPS>)"},
        Caso{"espacoNaMarcaDeFim", R"(<DPS><infDPS Id="a"></infDPS ></DPS>)"},
        Caso{"tabNoAtributo", "<DPS><infDPS Id=\"a\" b=\"x\ty\"/></DPS>"},
        Caso{"maiorPorReferencia", R"(<DPS><infDPS Id="a">a &gt; b</infDPS></DPS>)"},
        Caso{"aspasPorReferenciaNoTexto", R"(<DPS><infDPS Id="a">&quot;</infDPS></DPS>)"},
        Caso{"referenciaNumerica", R"(<DPS><infDPS Id="a">&#65;</infDPS></DPS>)"},
        Caso{"controleC1", "<DPS><infDPS Id=\"a\">\xC2\x9F</infDPS></DPS>"},
        Caso{"del", "<DPS><infDPS Id=\"a\">\x7F</infDPS></DPS>"}),
    [](const testing::TestParamInfo<Caso>& info) { return info.param.nome; });

// Beyond the plain form, or not well-formed: the general path decides.
TEST(LeituraDireta, recusaOQueVaiAlemDaFormaSimples) {
    const std::vector<Caso> casos = {
        {"comentario", R"(<DPS><infDPS Id="a"><!-- c --></infDPS></DPS>)"},
        {"instrucao", R"(<DPS><infDPS Id="a"><?pi x?></infDPS></DPS>)"},
        {"cdata", R"(<DPS><infDPS Id="a"><![CDATA[x]]></infDPS></DPS>)"},
        {"prefixo", R"(<DPS xmlns:n="http://n.example/"><n:infDPS Id="a"/></DPS>)"},
        {"doctype", R"(<!DOCTYPE DPS><DPS><infDPS Id="a"/></DPS>)"},
        {"bom", "\xEF\xBB\xBF<DPS><infDPS Id=\"a\"/></DPS>"},
        {"outraDeclaracao", R"(<?xml version='1.0'?><DPS><infDPS Id="a"/></DPS>)"},
        {"namespaceVazio", R"(<DPS xmlns="http://n.example/"><infDPS Id="a" xmlns=""/></DPS>)"},
        {"namespaceRelativo", R"(<DPS xmlns="nfse"><infDPS Id="a"/></DPS>)"},
        {"atributoXml", R"(<DPS><infDPS Id="a" xml:lang="pt"/></DPS>)"},
        {"entidadeDesconhecida", R"(<DPS><infDPS Id="a">&nbsp;</infDPS></DPS>)"},
        {"referenciaNula", R"(<DPS><infDPS Id="a">&#0;</infDPS></DPS>)"},
        {"referenciaXMaiusculo", R"(<DPS><infDPS Id="a">&#X41;</infDPS></DPS>)"},
        {"marcaTrocada", R"(<DPS><infDPS Id="a"></infDPs></DPS>)"},
        {"semEspacoEntreAtributos", R"(<DPS><infDPS Id="a"b="c"/></DPS>)"},
        {"atributoRepetido", R"(<DPS><infDPS Id="a" Id="b"/></DPS>)"},
        {"menorEmAtributo", R"(<DPS><infDPS Id="a<"/></DPS>)"},
        {"fimDeCdataNoTexto", R"(<DPS><infDPS Id="a">]]></infDPS></DPS>)"},
        {"controle", "<DPS><infDPS Id=\"a\">\x01</infDPS></DPS>"},
        {"utf8Invalido", "<DPS><infDPS Id=\"a\">\xC3\x28</infDPS></DPS>"},
        {"naoCaractere", "<DPS><infDPS Id=\"a\">\xEF\xBF\xBE</infDPS></DPS>"},
        {"textoAposARaiz", R"(<DPS><infDPS Id="a"/></DPS>x)"},
        {"duasRaizes", R"(<DPS><infDPS Id="a"/></DPS><DPS/>)"},
        {"incompleto", R"(<DPS><infDPS Id="a"/>)"},
        {"semId", R"(<DPS><infDPS/></DPS>)"},
        {"outraRaiz", R"(<NFSe><infDPS Id="a"/></NFSe>)"},
        {"infDpsNaoFilhoDaRaiz", R"(<DPS><x><infDPS Id="a"/></x></DPS>)"},
    };
    for (const auto& caso : casos) {
        EXPECT_FALSE(leitura_direta::ler(caso.xml, "DPS", "infDPS").has_value()) << caso.nome;
    }
}

// A declined document that is well-formed is still signed, by the general path.
TEST(LeituraDireta, documentoRecusadoContinuaAssinadoPeloCaminhoGeral) {
    for (const std::string xml : {R"(<DPS><infDPS Id="a"><!-- c --><x><![CDATA[<y>]]></x></infDPS></DPS>)",
                                  R"(<?xml version='1.0' encoding='utf-8'?><DPS><infDPS Id="a"/></DPS>)"}) {
        const auto assinado = XmlSigner().sign(chave(), xml);
        EXPECT_TRUE(XmlSigner::verificar(assinado).valida) << assinado;
    }
}

}  // namespace
}  // namespace quenora
