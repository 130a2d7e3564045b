// The sandbox refuses what the national API refuses: documents off the layout's schema (E1235, with
// the validator's message as the complement, the shapes of the layout's older draft among them) and
// the tax-regime combinations the API rejects with their own codes; it accepts every shape the
// application sends.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "contexto_sefin.h"
#include "dps_assinada.h"
#include "services/fiscal/dps_builder.h"
#include "services/sefin/gzip_base64.h"
#include "services/sefin/sefin_service.h"
#include "support/dps_exemplo.h"

namespace quenora::teste {
namespace {

// Replaces the first occurrence of `de`, which must be there.
std::string trocar(std::string texto, const std::string& de, const std::string& para) {
    const auto pos = texto.find(de);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // missing `de` marks the test as failed and the text goes on unchanged, so a change in the
    // builder's output cannot quietly turn a case into a test of an unaltered document.
    EXPECT_NE(pos, std::string::npos) << de;
    if (pos != std::string::npos) {
        texto.replace(pos, de.size(), para);
    }
    return texto;
}

// The sample DPS with its tax-regime fields overwritten. The rate follows `retido`: 250 stands for
// 2.50 per cent when the ISSQN is withheld, and there is no rate otherwise. The cases below search
// for that "2.50" in the built XML, so the two must change together.
DpsDados comRegime(std::int64_t numero, int opcao, std::optional<int> apuracao, std::optional<int> especial,
                   bool retido) {
    DpsDados d = dpsDoTitular(numero);
    d.opcaoSimplesNacional = opcao;
    d.regimeApuracaoSimplesNacional = apuracao;
    d.regimeEspecialTributacao = especial;
    d.issRetido = retido;
    d.aliquotaIssEscalada = retido ? std::optional<std::int64_t>(250) : std::nullopt;
    return d;
}

class LeiauteSandboxTest : public ComSandbox {
  protected:
    // The order matters: the base class creates the sandbox and the client, the client then gets
    // the certificate, and the service shares that same client.
    void SetUp() override {
        ComSandbox::SetUp();
        configurarTitular();
        service = std::make_unique<SefinService>(client, nullptr);
    }
    // Sends a signed document that must be refused and returns the first error. If there is none,
    // a default SefinErro comes back, so the caller's comparison of the code fails with a message
    // instead of reading an empty list.
    SefinErro recusa(const std::string& assinada) {
        const EmissaoResult r = service->emitir(assinada);
        EXPECT_FALSE(r.sucesso);
        return r.erros && !r.erros->empty() ? r.erros->front() : SefinErro{};
    }
    std::unique_ptr<SefinService> service;
};

TEST_F(LeiauteSandboxTest, FormasDoRascunhoAntigoDoLeiauteSaoRecusadasComE1235) {
    const std::string dps = DpsBuilder().build(dpsDoTitular(20));
    ASSERT_NE(dps.find("<IBSCBS>"), std::string::npos);  // the current competência carries the group
    // The description as the builder writes it, where & and < are escaped but > is not. It must
    // match the XML byte for byte, or the swap of the two elements below finds nothing to replace.
    const std::string descricao =
        "<xDescServ>Desenvolvimento de sistema &amp; suporte &lt;mensal></xDescServ>";
    struct Caso {
        const char* nome;
        std::string documento;
        std::string noComplemento;
    };
    // Each document departs from a valid one in a single point, and noComplemento is the element
    // the validator's message must name. That is not always the element changed: with finNFSe
    // removed, the validator stops at cIndOp, which it meets where finNFSe was due.
    const Caso casos[] = {
        {"cNBS antes de xDescServ",
         trocar(dps, descricao + "<cNBS>115021000</cNBS>", "<cNBS>115021000</cNBS>" + descricao), "cNBS"},
        {"finNFSe em infDPS", trocar(dps, "<cLocEmi>", "<finNFSe>0</finNFSe><cLocEmi>"), "finNFSe"},
        {"CST fora de gIBSCBS", trocar(trocar(dps, "<gIBSCBS>", ""), "</gIBSCBS>", ""), "CST"},
        {"IBSCBS sem finNFSe", trocar(dps, "<IBSCBS><finNFSe>0</finNFSe>", "<IBSCBS>"), "cIndOp"},
        {"logradouro vazio", trocar(dps, "<xLgr>Avenida Paulista</xLgr>", "<xLgr></xLgr>"), "xLgr"},
    };
    for (const auto& caso : casos) {
        // Signed after the change, so the signature covers the altered text and the refusal comes
        // from the schema rather than from a broken signature.
        const SefinErro erro = recusa(assinarDps(caso.documento));
        EXPECT_EQ(erro.codigo, "E1235") << caso.nome << ": " << erro.descricao;
        EXPECT_EQ(erro.descricao, "Falha no esquema XML do DF-e.") << caso.nome;
        EXPECT_NE(erro.complemento.find(caso.noComplemento), std::string::npos)
            << caso.nome << ": " << erro.complemento;
    }
}

// Each case builds a DPS from `dados`, edits the XML text into the refused combination and signs
// the result. The edits keep to the schema's element order, since a misplaced element would be
// answered with E1235 instead of the regime's own code.
TEST_F(LeiauteSandboxTest, CombinacoesDeRegimeQueAApiRecusa) {
    struct Caso {
        const char* codigo;
        DpsDados dados;
        std::function<std::string(std::string)> alterar;
    };
    // In short: regApTribSN is refused with opSimpNac 1 or 2 (E0162) and required with 3 (E0166).
    // The special regime is tried with opSimpNac 2 (E0174) and 3 (E0175). With opSimpNac 3,
    // regApTribSN 1 and tax withheld, pAliq may be neither absent (E0625) nor 1.50 (E0635). The
    // last two add a pAliq where none is accepted (E0621).
    const Caso casos[] = {
        {"E0162", comRegime(30, 1, std::nullopt, 0, false),
         [](std::string x) {
             return trocar(x, "<opSimpNac>1</opSimpNac>",
                           "<opSimpNac>1</opSimpNac><regApTribSN>1</regApTribSN>");
         }},
        {"E0162", comRegime(31, 2, std::nullopt, 0, false),
         [](std::string x) {
             return trocar(x, "<opSimpNac>2</opSimpNac>",
                           "<opSimpNac>2</opSimpNac><regApTribSN>2</regApTribSN>");
         }},
        {"E0166", comRegime(32, 3, 1, 0, false),
         [](std::string x) { return trocar(x, "<regApTribSN>1</regApTribSN>", ""); }},
        {"E0174", comRegime(33, 2, std::nullopt, 0, false),
         [](std::string x) { return trocar(x, "<regEspTrib>0</regEspTrib>", "<regEspTrib>1</regEspTrib>"); }},
        {"E0175", comRegime(34, 3, 1, 0, false),
         [](std::string x) { return trocar(x, "<regEspTrib>0</regEspTrib>", "<regEspTrib>3</regEspTrib>"); }},
        {"E0625", comRegime(35, 3, 1, 0, true),
         [](std::string x) { return trocar(x, "<pAliq>2.50</pAliq>", ""); }},
        {"E0635", comRegime(36, 3, 1, 0, true),
         [](std::string x) { return trocar(x, "<pAliq>2.50</pAliq>", "<pAliq>1.50</pAliq>"); }},
        {"E0621", comRegime(37, 3, 2, 0, true),
         [](std::string x) {
             // Tax is withheld here as in the two cases before, but regApTribSN is 2 instead of 1,
             // and now the presence of the rate is what gets refused.
             return trocar(x, "<tpRetISSQN>2</tpRetISSQN>", "<tpRetISSQN>2</tpRetISSQN><pAliq>2.50</pAliq>");
         }},
        {"E0621", comRegime(38, 1, std::nullopt, 0, false),
         [](std::string x) {
             return trocar(x, "<tpRetISSQN>1</tpRetISSQN>", "<tpRetISSQN>1</tpRetISSQN><pAliq>2.00</pAliq>");
         }},
    };
    for (const auto& caso : casos) {
        const SefinErro erro = recusa(assinarDps(caso.alterar(DpsBuilder().build(caso.dados))));
        EXPECT_EQ(erro.codigo, caso.codigo) << erro.descricao << " | " << erro.complemento;
    }
}

// Keeps the regime plain, with opSimpNac 1, no special regime and nothing withheld, so that a
// refusal can only come from the taxation given or from the edit made to the XML.
DpsDados comTributacao(std::int64_t numero, TributacaoNota tributacao) {
    DpsDados d = comRegime(numero, 1, std::nullopt, 0, false);
    d.tributacao = std::move(tributacao);
    return d;
}

// The ISSQN kinds with what each requires or forbids, and discounts above the service value.
TEST_F(LeiauteSandboxTest, CombinacoesDeTributacaoQueAApiRecusa) {
    TributacaoNota naoIncidencia;
    naoIncidencia.tribIssqn = kTribIssqnNaoIncidencia;
    TributacaoNota imunidade;
    imunidade.tribIssqn = kTribIssqnImunidade;
    imunidade.tipoImunidade = 4;
    TributacaoNota exportacao;
    exportacao.tribIssqn = kTribIssqnExportacao;
    exportacao.paisResultado = "US";
    TributacaoNota descontos;
    // In centavos: 10000 is 100.00 and 2550 is 25.50, the text that the last case looks for.
    descontos.descontoIncondicionadoCentavos = 10000;
    descontos.descontoCondicionadoCentavos = 2550;
    struct Caso {
        const char* nome;
        const char* codigo;
        DpsDados dados;
        std::function<std::string(std::string)> alterar;
    };
    // The empty TributacaoNota in some cases gives an ordinary taxable operation, written as
    // tribISSQN 1; those cases then add an element that belongs to another kind.
    const Caso casos[] = {
        {"regime especial sem operação tributável", "E0172", comTributacao(60, naoIncidencia),
         [](std::string x) { return trocar(x, "<regEspTrib>0</regEspTrib>", "<regEspTrib>3</regEspTrib>"); }},
        {"ISSQN retido sem ISSQN devido", "E0266", comTributacao(61, naoIncidencia),
         [](std::string x) { return trocar(x, "<tpRetISSQN>1</tpRetISSQN>", "<tpRetISSQN>2</tpRetISSQN>"); }},
        {"imunidade sem tipo", "E0258", comTributacao(62, imunidade),
         [](std::string x) { return trocar(x, "<tpImunidade>4</tpImunidade>", ""); }},
        {"tipo de imunidade em operação tributável", "E0258", comTributacao(63, {}),
         [](std::string x) {
             return trocar(x, "<tribISSQN>1</tribISSQN>",
                           "<tribISSQN>1</tribISSQN><tpImunidade>1</tpImunidade>");
         }},
        {"exportação sem país", "E0254", comTributacao(64, exportacao),
         [](std::string x) { return trocar(x, "<cPaisResult>US</cPaisResult>", ""); }},
        {"exportação para o Brasil", "E0254", comTributacao(65, exportacao),
         [](std::string x) {
             return trocar(x, "<cPaisResult>US</cPaisResult>", "<cPaisResult>BR</cPaisResult>");
         }},
        {"país de resultado em operação tributável", "E0254", comTributacao(66, {}),
         [](std::string x) {
             return trocar(x, "<tribISSQN>1</tribISSQN>",
                           "<tribISSQN>1</tribISSQN><cPaisResult>US</cPaisResult>");
         }},
        {"descontos acima do valor", "E0431", comTributacao(67, descontos),
         [](std::string x) {
             // Raises the discounts from 100.00 + 25.50 = 125.50 to 100.00 + 1450.00 = 1550.00,
             // which must stay above the sample's service value for the case to hold.
             return trocar(x, "<vDescCond>25.50</vDescCond>", "<vDescCond>1450.00</vDescCond>");
         }},
    };
    for (const auto& caso : casos) {
        const SefinErro erro = recusa(assinarDps(caso.alterar(DpsBuilder().build(caso.dados))));
        EXPECT_EQ(erro.codigo, caso.codigo)
            << caso.nome << ": " << erro.descricao << " | " << erro.complemento;
    }
}

// A substitute names an NFS-e the API knows, not cancelled and not substituted before.
TEST_F(LeiauteSandboxTest, SubstituicaoQueAApiRecusa) {
    // Issues a note that must be accepted and returns its access key. On failure the test is
    // marked as failed and the key is empty, so the steps that follow still run.
    const auto emitir = [&](DpsDados dados) {
        const EmissaoResult r = service->emitir(dpsAssinada(dados));
        EXPECT_TRUE(r.sucesso) << (r.erros ? r.erros->front().codigo + " " + r.erros->front().complemento
                                           : "");
        return r.chaveAcesso.value_or("");
    };
    const auto substituta = [](std::int64_t numero, const std::string& chave) {
        DpsDados d = dpsDoTitular(numero);
        d.chaveSubstituida = chave;
        d.motivoSubstituicao = 2;
        return d;
    };
    // The order is the test: 70 is issued, 71 replaces it, and only then does 72, naming the same
    // key, meet a note already substituted.
    const std::string original = emitir(dpsDoTitular(70));
    emitir(substituta(71, original));
    EXPECT_EQ(recusa(dpsAssinada(substituta(72, original))).codigo, "E0026");

    // Fifty digits, 49 ones and a zero: well formed enough to pass the schema, so the answer is
    // about the unknown note and not E1235.
    const std::string desconhecida = std::string(49, '1') + "0";
    EXPECT_EQ(recusa(dpsAssinada(substituta(73, desconhecida))).codigo, "E0023");

    const std::string cancelada = emitir(dpsDoTitular(74));
    // The cancellation is posted straight through the HTTP client, as signed XML compressed with
    // gzip, encoded in base64 and wrapped in JSON.
    const nlohmann::json pedido{
        {"pedidoRegistroEventoXmlGZipB64", gzipBase64(cancelamentoAssinado(cancelada))}};
    const RespostaHttp resposta = client->clienteConfigurado()->enviar(
        {.metodo = "POST", .caminho = "/nfse/" + cancelada + "/eventos", .corpo = pedido.dump()});
    // ASSERT, because without a registered cancellation the last substitution would name a note
    // still in force and prove nothing about E0025.
    ASSERT_EQ(resposta.status, 201) << resposta.corpo;
    EXPECT_EQ(recusa(dpsAssinada(substituta(75, cancelada))).codigo, "E0025");
}

// The counterpart of the refusals above: these documents are signed exactly as DpsBuilder writes
// them, with no edit to the text, so a failure means that the builder and the sandbox's rules have
// drifted apart. The DPS number in the message tells which form it was.
TEST_F(LeiauteSandboxTest, TodaFormaQueOProgramaEnviaEhAceita) {
    const DpsDados formas[] = {
        comRegime(40, 1, std::nullopt, std::nullopt, false),
        comRegime(41, 1, std::nullopt, 3, false),
        comRegime(42, 2, std::nullopt, 0, false),
        comRegime(43, 3, 1, std::nullopt, false),
        comRegime(44, 3, 1, 0, true),
        comRegime(45, 3, 2, 3, false),
        comRegime(46, 3, 2, std::nullopt, true),
        comRegime(47, 3, 3, std::nullopt, true),
        DpsExemplo().completa().inscricaoMunicipal(std::nullopt).issRetido(180).competenciaAtual().numero(48),
        DpsExemplo().competenciaAtual().numero(49),
        comTributacao(52,
                      [] {
                          // Built by a lambda called on the spot, since the array's initialiser
                          // has no room for separate assignments. It joins the smallest amounts,
                          // one centavo each, with an immunity type of 0, a value that a check for
                          // "not set" could mistake for absent.
                          TributacaoNota t;
                          t.tribIssqn = kTribIssqnImunidade;
                          t.tipoImunidade = 0;
                          t.descontoIncondicionadoCentavos = 1;
                          t.cstPisCofins = "06";
                          t.retencaoIrrfCentavos = 1;
                          return t;
                      }()),
    };
    for (const auto& dados : formas) {
        const std::string assinada = dpsAssinada(dados);
        const EmissaoResult r = service->emitir(assinada);
        EXPECT_TRUE(r.sucesso) << dados.numeroDps << ": "
                               << (r.erros ? r.erros->front().codigo + " " + r.erros->front().complemento
                                           : "");
    }

    // xmllint, apart from the sandbox, reads the same schema file to the same verdict.
    gravarArquivo(documentos() / "dps.xml", dpsAssinada(comRegime(50, 3, 1, 0, true)));
    // Exit code 0 means that the document fits the schema; the validator's messages go to the
    // error output, which is shown on failure.
    const auto lint = executar("xmllint --noout --schema " + aspas(QUENORA_ESQUEMA_NFSE_ARQUIVO) + " " +
                               aspas((documentos() / "dps.xml").string()));
    EXPECT_EQ(lint.codigo, 0) << lint.erro;
    gravarArquivo(documentos() / "dps-antiga.xml",
                  assinarDps(trocar(DpsBuilder().build(dpsDoTitular(51)), "<cLocEmi>",
                                    "<finNFSe>0</finNFSe><cLocEmi>")));
    // The negative half: the same command must reject a finNFSe placed before cLocEmi and name it.
    // Otherwise the success above could come from a check that accepts anything.
    const auto antiga = executar("xmllint --noout --schema " + aspas(QUENORA_ESQUEMA_NFSE_ARQUIVO) + " " +
                                 aspas((documentos() / "dps-antiga.xml").string()));
    EXPECT_NE(antiga.codigo, 0);
    EXPECT_NE(antiga.erro.find("finNFSe"), std::string::npos) << antiga.erro;
}

}  // namespace
}  // namespace quenora::teste
