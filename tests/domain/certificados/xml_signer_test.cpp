#include <gtest/gtest.h>

#include <regex>

#include "core/errors/app_exception.h"
#include "pki_teste.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/dps_builder.h"
#include "support/dps_exemplo.h"
#include "support/esquema_teste.h"

namespace quenora {
namespace {

using teste::PkiDeTeste;

const std::string kId = "DPS420540721122233300018100001000000000000057";
const std::string kDeclaracao = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// A DPS shaped as the builder writes it: no blanks between tags, xmlns after versao.
std::string dps(const std::string& descricao = "Consultoria em TI") {
    return kDeclaracao + R"(<DPS versao="1.01" xmlns="http://www.sped.fazenda.gov.br/nfse"><infDPS Id=")" +
           kId +
           R"("><tpAmb>2</tpAmb><dhEmi>2025-03-10T14:05:09-03:00</dhEmi><verAplic>1.0.0</verAplic>)"
           R"(<serie>00001</serie><nDPS>57</nDPS><dCompet>2025-03-01</dCompet><tpEmit>1</tpEmit>)"
           R"(<cLocEmi>4205407</cLocEmi><prest><CNPJ>11222333000181</CNPJ>)"
           R"(<regTrib><opSimpNac>1</opSimpNac><regEspTrib>0</regEspTrib>)"
           R"(</regTrib></prest><toma><CNPJ>11444777000161</CNPJ><xNome>Cliente &amp; Filhos &lt;Ltda></xNome>)"
           R"(<end><endNac><cMun>4205407</cMun><CEP>88000000</CEP></endNac><xLgr>Rua A</xLgr><nro>10</nro>)"
           R"(<xBairro>Centro</xBairro></end></toma><serv><locPrest><cLocPrestacao>4205407</cLocPrestacao>)"
           R"(</locPrest><cServ><cTribNac>010101</cTribNac><xDescServ>)" +
           descricao +
           R"(</xDescServ><cNBS>115021000</cNBS></cServ></serv><valores><vServPrest><vServ>1500.00</vServ>)"
           R"(</vServPrest><trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>1</tpRetISSQN></tribMun><totTrib>)"
           R"(<vTotTrib><vTotTribFed>0.00</vTotTribFed><vTotTribEst>0.00</vTotTribEst>)"
           R"(<vTotTribMun>0.00</vTotTribMun></vTotTrib></totTrib></trib></valores></infDPS></DPS>)";
}

std::string evento() {
    return kDeclaracao +
           R"(<pedRegEvento versao="1.01" xmlns="http://www.sped.fazenda.gov.br/nfse"><infPedReg Id="PRE)"
           R"(42054072211222333000181000000000005725030000000001101101"><tpAmb>2</tpAmb><verAplic>1.0.0</verAplic>)"
           R"(<dhEvento>2025-03-10T14:05:09-03:00</dhEvento><CNPJAutor>11222333000181</CNPJAutor>)"
           R"(<chNFSe>42054072211222333000181000000000005725030000000001</chNFSe><e101101><xDesc>Cancelamento de )"
           R"(NFS-e</xDesc><cMotivo>9</cMotivo><xMotivo>Erro na descrição &amp; no valor</xMotivo></e101101>)"
           R"(</infPedReg></pedRegEvento>)";
}

const KeyMaterial& material() {
    static const KeyMaterial material = [] {
        const auto& pki = PkiDeTeste::instancia();
        return Pkcs12Parser().extrairKeyMaterial(pki.bytes("a1-3des.pfx"), pki.senha());
    }();
    return material;
}

std::string assinarDps(const std::string& xml) {
    return XmlSigner().sign(material().certificateDer, material().privateKeyPem.texto(), xml);
}

// The verdict of the xmlsec1 command-line tool on a signed document; the Id attribute of
// `elemento` (in the NFS-e namespace) is declared as an XML ID.
bool xmlsec1Verifica(const std::string& assinado, const std::string& elemento) {
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "assinado.xml", assinado);
    const auto resultado = teste::executar(
        "xmlsec1 --verify --insecure --id-attr:Id "
        "http://www.sped.fazenda.gov.br/nfse:" +
        elemento + " " + teste::aspas((pasta / "assinado.xml").string()));
    return resultado.codigo == 0 && resultado.erro.find("OK") != std::string::npos;
}

// The signed text with the three computed values blanked, for comparison with a hand-written
// layout.
std::string semValores(const std::string& assinado) {
    static const std::regex valores(
        "<(DigestValue|SignatureValue|X509Certificate)>[A-Za-z0-9+/=]+</(DigestValue|SignatureValue|"
        "X509Certificate)>");
    return std::regex_replace(assinado, valores, "<$1>…</$2>");
}

std::string assinaturaEsperada(const std::string& id) {
    return R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>)"
           R"(<CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
           R"(<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>)"
           R"(<Reference URI="#)" +
           id +
           R"("><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>)"
           R"(<Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)"
           R"(<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue>…</DigestValue>)"
           R"(</Reference></SignedInfo><SignatureValue>…</SignatureValue><KeyInfo><X509Data><X509Certificate>…)"
           R"(</X509Certificate></X509Data></KeyInfo></Signature>)";
}

TEST(XmlSigner, dpsAssinadaVerificaNoXmlsec1EAlteracaoNoInfDpsFalha) {
    ASSERT_TRUE(teste::segueOLeiaute(dps()));
    ASSERT_TRUE(teste::segueOLeiaute(evento()));
    const auto assinado = assinarDps(dps());
    EXPECT_TRUE(teste::segueOLeiaute(assinado));
    EXPECT_TRUE(xmlsec1Verifica(assinado, "infDPS")) << assinado;
    EXPECT_TRUE(XmlSigner::verificar(assinado).valida) << XmlSigner::verificar(assinado).detalhe;

    auto alterado = assinado;
    const auto posicao = alterado.find("<nDPS>57<");
    ASSERT_NE(posicao, std::string::npos);
    alterado.replace(posicao, 9, "<nDPS>58<");
    EXPECT_FALSE(xmlsec1Verifica(alterado, "infDPS"));
    EXPECT_FALSE(XmlSigner::verificar(alterado).valida);
}

// The whole output by hand: the input untouched up to the end of infDPS, then the signature
// in the fixed form, then the end tag of DPS.
TEST(XmlSigner, saidaMantemODocumentoEAcrescentaAAssinaturaNaFormaFixa) {
    const auto entrada = dps();
    const auto semFim = entrada.substr(0, entrada.size() - std::string("</DPS>").size());
    EXPECT_EQ(semValores(assinarDps(entrada)), semFim + assinaturaEsperada(kId) + "</DPS>");
}

// The builder's own output, IBS/CBS group included: signed without a byte of it changing.
TEST(XmlSigner, dpsDoBuilderVoltaIntactaComAAssinaturaAoFim) {
    using namespace std::chrono;
    const auto relogio = std::make_shared<RelogioFixo>(sys_days{2026y / 11 / 10} + 14h, -3h);
    DpsDados dados = teste::DpsExemplo().tomadorEmpresa().competencia("2026-10").descricao(
        "Consultoria \"A&B\" <TI> ]]> fim");
    const auto construido = DpsBuilder(relogio).build(dados);
    ASSERT_NE(construido.find("<IBSCBS>"), std::string::npos);

    const auto assinado = assinarDps(construido);
    const auto semFim = construido.substr(0, construido.size() - std::string("</DPS>").size());
    EXPECT_EQ(semValores(assinado), semFim + assinaturaEsperada(dados.idDps) + "</DPS>");
    EXPECT_TRUE(xmlsec1Verifica(assinado, "infDPS"));
}

TEST(XmlSigner, quebrasCrLfECrSolitarioVoltamComoLf) {
    const auto assinado = assinarDps(dps("Linha 1\r\nLinha 2\rLinha 3\nLinha 4"));
    EXPECT_NE(assinado.find("<xDescServ>Linha 1\nLinha 2\nLinha 3\nLinha 4</xDescServ>"), std::string::npos);
    EXPECT_EQ(assinado.find('\r'), std::string::npos);
    EXPECT_TRUE(xmlsec1Verifica(assinado, "infDPS"));
}

// Text of the input that the writer's rules spell differently is rewritten by them, and the
// signature still holds: references resolved, ">" bare, a carriage return kept as a reference.
TEST(XmlSigner, conteudoReescritoPelasRegrasDoEscritorContinuaVerificando) {
    const auto assinado = assinarDps(dps("a &gt; b &#x41; &#xD; c &#x80; d"));
    EXPECT_NE(assinado.find("<xDescServ>a > b A &#xD; c &#x80; d</xDescServ>"), std::string::npos)
        << assinado;
    EXPECT_TRUE(xmlsec1Verifica(assinado, "infDPS"));
}

TEST(XmlSigner, declaracaoDaEntradaEMantidaComoVeio) {
    for (const std::string& declaracao :
         {kDeclaracao, std::string("<?xml version='1.0' encoding='utf-8' standalone='yes'?>"),
          std::string()}) {
        auto entrada = dps();
        entrada.replace(0, kDeclaracao.size(), declaracao);
        const auto assinado = assinarDps(entrada);
        EXPECT_EQ(assinado.substr(0, declaracao.size() + 5), declaracao + "<DPS ") << declaracao;
        EXPECT_TRUE(xmlsec1Verifica(assinado, "infDPS"));
    }
}

TEST(XmlSigner, eventoAssinadoVerificaNoXmlsec1) {
    const auto assinado =
        XmlSigner().signEvento(material().certificateDer, material().privateKeyPem.texto(), evento());
    const std::string id = "PRE42054072211222333000181000000000005725030000000001101101";
    const auto entrada = evento();
    EXPECT_EQ(semValores(assinado),
              entrada.substr(0, entrada.size() - std::string("</pedRegEvento>").size()) +
                  assinaturaEsperada(id) + "</pedRegEvento>");
    EXPECT_TRUE(xmlsec1Verifica(assinado, "infPedReg"));
    const auto verificacao = XmlSigner::verificar(assinado);
    EXPECT_TRUE(verificacao.valida) << verificacao.detalhe;
    EXPECT_EQ(verificacao.referencia, "#" + id);
    EXPECT_EQ(verificacao.certificadoDer, material().certificateDer);
}

TEST(XmlSigner, falhasViramSefinExceptionComAMensagemDaOperacao) {
    const auto& pki = PkiDeTeste::instancia();
    const auto chaveEc =
        teste::executar("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256").saida;
    const auto certificado = material().certificateDer;
    const std::string pemRsa(material().privateKeyPem.texto());
    struct Caso {
        std::string nome, pem, xml;
    };
    const std::vector<Caso> casos = {
        {"chave EC", chaveEc, dps()},
        {"PEM qualquer", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----", dps()},
        {"XML malformado", pemRsa, "<DPS><infDPS Id=\"x\">"},
        {"sem infDPS", pemRsa, "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><outro Id=\"x\"/></DPS>"},
        {"infDPS sem Id", pemRsa, "<DPS><infDPS/></DPS>"},
        {"DTD", pemRsa, "<!DOCTYPE DPS [<!ENTITY e \"x\">]><DPS><infDPS Id=\"a\">&e;</infDPS></DPS>"},
    };
    (void)pki;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        try {
            XmlSigner().sign(certificado, caso.pem, caso.xml);
            ADD_FAILURE();
        } catch (const SefinException& erro) {
            EXPECT_EQ(erro.message(), "Falha ao assinar a DPS. Verifique o certificado digital.");
            EXPECT_TRUE(erro.detail().has_value());
        }
        try {
            XmlSigner().signEvento(certificado, caso.pem, caso.xml);
            ADD_FAILURE();
        } catch (const SefinException& erro) {
            EXPECT_EQ(erro.message(),
                      "Falha ao assinar o pedido de evento. Verifique o certificado digital.");
        }
    }
}

// Documents signed by the xmlsec1 tool (an independent signer): verificar accepts the layout's
// algorithms and refuses others, even when the signature itself holds.
TEST(XmlSigner, verificarAceitaSoOsAlgoritmosDoLeiaute) {
    const auto& pki = PkiDeTeste::instancia();
    const auto assinarComXmlsec1 = [&](const std::string& assinatura, const std::string& digest) {
        teste::PastaTemporaria pasta;
        teste::gravarArquivo(
            pasta / "modelo.xml",
            kDeclaracao +
                R"(<DPS versao="1.01" xmlns="http://www.sped.fazenda.gov.br/nfse"><infDPS Id="DPS1"><tpAmb>2</tpAmb>)"
                R"(</infDPS><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>)"
                R"(<CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/>)"
                R"(<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#)" +
                assinatura +
                R"("/><Reference URI="#DPS1"><Transforms>)"
                R"(<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>)"
                R"(<Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)"
                R"(<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#)" +
                digest +
                R"("/><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/>)"
                R"(</KeyInfo></Signature></DPS>)");
        const auto resultado = teste::executar(
            "xmlsec1 --sign --privkey-pem " +
            teste::aspas((pki / "titular.key").string() + "," + (pki / "titular.pem").string()) +
            " --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infDPS --output " +
            teste::aspas((pasta / "assinado.xml").string()) + " " +
            teste::aspas((pasta / "modelo.xml").string()));
        EXPECT_EQ(resultado.codigo, 0) << resultado.erro;
        return teste::lerArquivo(pasta / "assinado.xml");
    };
    const auto sha256 = assinarComXmlsec1("rsa-sha256", "sha256");
    EXPECT_TRUE(XmlSigner::verificar(sha256).valida) << XmlSigner::verificar(sha256).detalhe;
    const auto sha512 = assinarComXmlsec1("rsa-sha512", "sha512");
    ASSERT_TRUE(xmlsec1Verifica(sha512, "infDPS"));
    EXPECT_FALSE(XmlSigner::verificar(sha512).valida);
}

// The key checked is the one of the certificate reported, whatever certificates came before in
// the same thread: a signature under another key fails, and so does a second certificate that
// would put a key other than the reported certificate's on the signature.
TEST(XmlSigner, verificarUsaAChaveDoCertificadoInformado) {
    const auto& pki = PkiDeTeste::instancia();
    const auto outro = Pkcs12Parser().extrairKeyMaterial(pki.bytes("a1-sem-cnpj.pfx"), pki.senha());
    const PemKeyInfo chaveTitular(material().privateKeyPem.texto(), material().certificateDer);
    const PemKeyInfo chaveOutro(outro.privateKeyPem.texto(), outro.certificateDer);
    const auto pelo = [](const PemKeyInfo& chave) { return XmlSigner().sign(chave, dps()); };
    const auto trocarKeyInfo = [&](std::string assinado, const std::string& keyInfo) {
        const auto inicio = assinado.find("<X509Data>");
        const auto fim = assinado.find("</KeyInfo>");
        return assinado.replace(inicio, fim - inicio, keyInfo);
    };
    struct Caso {
        std::string nome;
        std::string documento;
        bool valida;
        std::vector<std::uint8_t> certificado;
    };
    const std::string certificadoTitular = chaveTitular.getKeyInfo().substr(std::string("<X509Data>").size());
    const std::string certificadoOutro = chaveOutro.getKeyInfo().substr(std::string("<X509Data>").size());
    const auto doisCertificados = [](const std::string& primeiro, const std::string& segundo) {
        const auto semFim = [](const std::string& c) { return c.substr(0, c.size() - 11); };  // "</X509Data>"
        return "<X509Data>" + semFim(primeiro) + semFim(segundo) + "</X509Data>";
    };
    const std::vector<Caso> casos = {
        {"titular", pelo(chaveTitular), true, material().certificateDer},
        {"outro", pelo(chaveOutro), true, outro.certificateDer},
        {"assinado pelo outro, certificado do titular",
         trocarKeyInfo(pelo(chaveOutro), chaveTitular.getKeyInfo()), false, material().certificateDer},
        {"titular de novo", pelo(chaveTitular), true, material().certificateDer},
        {"assinado pelo titular, certificado do outro",
         trocarKeyInfo(pelo(chaveTitular), chaveOutro.getKeyInfo()), false, outro.certificateDer},
        {"o do outro antes do do titular",
         trocarKeyInfo(pelo(chaveTitular), doisCertificados(certificadoOutro, certificadoTitular)), false,
         outro.certificateDer},
        {"certificado ilegível",
         trocarKeyInfo(pelo(chaveTitular), "<X509Data><X509Certificate>QUJD</X509Certificate></X509Data>"),
         false,
         {'A', 'B', 'C'}},
    };
    for (const auto& caso : casos) {
        const auto verificacao = XmlSigner::verificar(caso.documento);
        EXPECT_EQ(verificacao.valida, caso.valida) << caso.nome << ": " << verificacao.detalhe;
        EXPECT_EQ(verificacao.certificadoDer, caso.certificado) << caso.nome;
        EXPECT_EQ(xmlsec1Verifica(caso.documento, "infDPS"), caso.valida) << caso.nome;
    }
}

TEST(XmlSigner, verificarRecusaReferenciaQueNaoApontaParaOPrimeiroFilho) {
    // A valid signature moved onto a document whose first child is another element with the
    // signed Id elsewhere: the reference no longer designates the root's first child.
    auto assinado = assinarDps(dps());
    const auto inicio = assinado.find("<infDPS");
    assinado.insert(inicio, "<outro/>");
    const auto verificacao = XmlSigner::verificar(assinado);
    EXPECT_FALSE(verificacao.valida);
    EXPECT_FALSE(XmlSigner::verificar("não é xml").valida);
}

}  // namespace
}  // namespace quenora
