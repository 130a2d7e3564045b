// The notes providers issue beyond a taxable service to a Brazilian customer: export to a customer
// abroad, immunity, non-incidence, discounts, each federal withholding and the substitution of an
// authorised note. Each is issued through the whole pipeline against the sandbox; the DPS it
// received follows the layout's schema by xmllint, and the net value stored is the one the
// NFS-e states.
#include <gtest/gtest.h>

#include "cenario_emissao.h"
#include "data/db/companions.h"
#include "services/fiscal/valores_nota.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

::testing::AssertionResult xmllintAceita(const std::string& xml) {
    // The schema check needs a file on disk, so the DPS text is first written into a temporary
    // folder created for this call alone.
    PastaTemporaria pasta;
    gravarArquivo(pasta / "dps.xml", xml);
    // The redirection puts what xmllint writes to stderr into the captured output, which is where
    // its schema errors appear. The schema is found from the source directory, so the test does
    // not depend on the directory it is run from.
    const auto r = executar("xmllint --noout --schema " +
                            aspas(std::string(QUENORA_SOURCE_DIR) + "/tools/sandbox/leiaute_nfse.xsd") + " " +
                            aspas((pasta / "dps.xml").string()) + " 2>&1");
    // Anything but exit code 0 fails, including a machine without xmllint. The failure carries the
    // DPS itself, so a schema error can be read against the document that caused it.
    if (r.codigo != 0) {
        return ::testing::AssertionFailure() << r.saida << r.erro << "\n" << xml;
    }
    return ::testing::AssertionSuccess();
}

class NotasDeTodoTipoTest : public ComSandbox {
  protected:
    // Callers give either a NIF or the reason for not having one. A missing NIF is passed to the
    // insert as an empty string, and the reason then tells the two customers apart. An active
    // company must exist before the call, because its id owns the new row.
    std::int64_t tomadorExterior(std::optional<std::string> nif, std::optional<int> motivoSemNif) {
        auto dados = TomadoresCompanion::insert(cenario->empresas->obterAtiva().value().id, nif.value_or(""),
                                                kTomadorExterior, "Acme Software Inc.", "Market Street",
                                                "500", "SoMa", "", "", "");
        // The country, postal code, city and state abroad go into fields of their own, while the
        // last three arguments of the insert stay empty.
        dados.paisIso.emplace("US");
        dados.motivoSemNif.emplace(motivoSemNif);
        dados.codigoPostalExterior.emplace("94105");
        dados.cidadeExterior.emplace("San Francisco");
        dados.estadoProvinciaExterior.emplace("California");
        return cenario->tomadores->inserir(dados);
    }
};

TEST_F(NotasDeTodoTipoTest, CadaTipoDeNotaEAutorizadaComADpsNoLeiaute) {
    const std::int64_t nacional = prepararEmissao();
    const std::int64_t comNif = tomadorExterior("123-45-6789", std::nullopt);
    const std::int64_t semNif = tomadorExterior(std::nullopt, 2);

    struct Caso {
        const char* nome;
        std::int64_t tomador;
        TributacaoNota tributacao;
        const char* noDps;  // an element the DPS must carry
    };
    // Two cases share this taxation and differ only in the customer, so the NIF or the reason for
    // its absence in the DPS can come only from the customer's record.
    TributacaoNota exportacao;
    exportacao.tribIssqn = kTribIssqnExportacao;
    exportacao.paisResultado = "US";
    TributacaoNota imunidade;
    imunidade.tribIssqn = kTribIssqnImunidade;
    imunidade.tipoImunidade = 4;
    TributacaoNota naoIncidencia;
    naoIncidencia.tribIssqn = kTribIssqnNaoIncidencia;
    // Amounts are in centavos and the DPS writes them with two decimals: 2550 must appear as
    // 25.50. The table looks for the conditional discount only; the unconditional one counts
    // through the net value.
    TributacaoNota descontos;
    descontos.descontoIncondicionadoCentavos = 10000;
    descontos.descontoCondicionadoCentavos = 2550;
    TributacaoNota irrf;
    irrf.retencaoIrrfCentavos = 2250;
    TributacaoNota csll;
    csll.retencaoCsllCentavos = 1500;
    TributacaoNota cp;
    cp.retencaoCpCentavos = 16500;
    // Unlike the other withholdings, this one gives rates and a flag, not an amount.
    TributacaoNota pisCofins;
    pisCofins.cstPisCofins = "01";
    pisCofins.aliquotaPisEscalada = 65;
    pisCofins.aliquotaCofinsEscalada = 300;
    pisCofins.pisCofinsRetido = true;
    // Starts as a copy of the PIS/COFINS case, so changes to that one above this line also reach
    // this one. The unconditional discount of 50.00 lowers the PIS/COFINS base: a service of
    // 1500.00 gives the 1450.00 expected in the table.
    TributacaoNota todas = pisCofins;
    todas.retencaoIrrfCentavos = 2250;
    todas.retencaoCsllCentavos = 1500;
    todas.retencaoCpCentavos = 100;
    todas.descontoIncondicionadoCentavos = 5000;
    const Caso casos[] = {
        {"exportação com NIF", comNif, exportacao, "<NIF>123-45-6789</NIF>"},
        {"exportação sem NIF", semNif, exportacao, "<cNaoNIF>2</cNaoNIF>"},
        {"imunidade", nacional, imunidade, "<tpImunidade>4</tpImunidade>"},
        {"não incidência", nacional, naoIncidencia, "<tribISSQN>4</tribISSQN>"},
        {"descontos", nacional, descontos, "<vDescCond>25.50</vDescCond>"},
        {"IRRF", nacional, irrf, "<vRetIRRF>22.50</vRetIRRF>"},
        {"CSLL", nacional, csll, "<vRetCSLL>15.00</vRetCSLL>"},
        {"contribuição previdenciária", nacional, cp, "<vRetCP>165.00</vRetCP>"},
        {"PIS/COFINS retidos", nacional, pisCofins, "<tpRetPisCofins>1</tpRetPisCofins>"},
        {"todas as retenções", nacional, todas, "<vBCPisCofins>1450.00</vBCPisCofins>"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EmissaoInput entrada = cenario->entrada(caso.tomador);
        entrada.tributacao = caso.tributacao;
        const EmissaoOutput saida = cenario->emissao->emitir(entrada);
        // A refused note ends the whole test, so later cases do not run; the checks below need the
        // note's id and its DPS.
        ASSERT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
        const Nota nota = cenario->nota(*saida.notaId);
        EXPECT_EQ(nota.status, 2);
        EXPECT_EQ(nota.tributacao, caso.tributacao);
        // The expected net value is calculated from the same input, so a new case needs no net
        // amount written by hand.
        EXPECT_EQ(nota.valorLiquidoCentavos,
                  calcularValoresNota(entrada.valorCentavos, 0, caso.tributacao).valorLiquidoCentavos);
        // All cases share one sandbox, so the last DPS received is the one this case has just
        // sent.
        const std::string dps = dpsRecebidas().back();
        EXPECT_NE(dps.find(caso.noDps), std::string::npos) << dps;
        EXPECT_TRUE(xmllintAceita(dps));
    }
}

// The substitute carries the original's key; on its authorisation the original becomes
// "Substituída" and the API holds the substitution event on it. A substituted note is not
// substituted again, and nothing is sent for it.
TEST_F(NotasDeTodoTipoTest, SubstituicaoDeNotaAutorizada) {
    const std::int64_t tomador = prepararEmissao();
    const EmissaoOutput original = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_TRUE(original.sucesso);

    EmissaoInput entrada = cenario->entrada(tomador);
    entrada.valorCentavos = 160000;
    // Only the local id of the original is given, yet the DPS must carry its access key, so the
    // key has to come from the stored note.
    entrada.notaSubstituidaId = original.notaId;
    entrada.motivoSubstituicao = 1;
    entrada.justificativaSubstituicao = "Valor do serviço informado errado";
    const EmissaoOutput substituta = cenario->emissao->emitir(entrada);
    ASSERT_TRUE(substituta.sucesso) << (substituta.erros.empty() ? "" : substituta.erros.front());

    // The element is compared as one unbroken string: order, the two-digit reason (1 becomes 01)
    // and the absence of whitespace between tags all matter.
    const std::string dps = dpsRecebidas().back();
    EXPECT_NE(dps.find("<subst><chSubstda>" + *original.chaveAcesso +
                       "</chSubstda><cMotivo>01</cMotivo><xMotivo>Valor do serviço informado errado</xMotivo>"
                       "</subst>"),
              std::string::npos)
        << dps;
    EXPECT_TRUE(xmllintAceita(dps));
    EXPECT_EQ(cenario->nota(*original.notaId).status, 5);
    const Nota nova = cenario->nota(*substituta.notaId);
    EXPECT_EQ(nova.status, 2);
    EXPECT_EQ(nova.notaOriginalId, original.notaId);
    EXPECT_EQ(nova.substMotivo, 1);

    // The event is looked up by the original's key and must name the substitute's, which shows
    // that the API links the two notes in the right direction.
    const auto evento = cenario->sefin->consultarEvento(2, cenario->empresas->obterAtiva()->id,
                                                        *original.chaveAcesso, "105102");
    ASSERT_TRUE(evento);
    EXPECT_NE(evento->find("<chSubstituta>" + *substituta.chaveAcesso + "</chSubstituta>"),
              std::string::npos);
    const auto documentos = emitidas();
    ASSERT_EQ(documentos.size(), 2u);
    EXPECT_EQ(documentos[0].at("substituidaPor"), *substituta.chaveAcesso);

    // Counted before the refused attempt, so that the last check can show no further DPS reached
    // the API.
    const auto enviadas = dpsRecebidas().size();
    // The input still points to the original, which now has status 5. The justification is cleared
    // too, but the first error must be the one about the note's status.
    entrada.justificativaSubstituicao.reset();
    const EmissaoOutput outra = cenario->emissao->emitir(entrada);
    EXPECT_FALSE(outra.sucesso);
    ASSERT_FALSE(outra.erros.empty());
    EXPECT_NE(outra.erros.front().find("Só uma nota autorizada pode ser substituída"), std::string::npos)
        << outra.erros.front();
    EXPECT_EQ(dpsRecebidas().size(), enviadas);
}

}  // namespace
}  // namespace quenora::teste
