// Answers of the API that do not show what happened: the note's final status must agree with
// the documents the sandbox holds, for issuing and for cancelling.
#include <gtest/gtest.h>

#include <filesystem>

#include "cenario_emissao.h"
#include "services/sefin/gzip_base64.h"

namespace quenora::teste {
namespace {

const std::string kMotivo = "Serviço não prestado por desistência do tomador";

// Inflates to 8 MB, beyond any real document.
std::string bombaGzipBase64() {
    // One repeated character compresses to a few kilobytes, so the encoded answer looks ordinary
    // in size and only inflating it shows the problem.
    return codificarBase64(comprimirGzip(std::string(8 * 1024 * 1024, '<')));
}

// A canned answer given in place of the API's own processing. That is why the rows that put it on
// the issuing or event route expect no document or event afterwards.
FalhaSandbox resposta(const std::string& rota, int status, const std::string& corpo,
                      const std::string& contentType = "application/json") {
    FalhaSandbox falha{.rota = rota, .tipo = "resposta"};
    falha.status = status;
    falha.corpo = corpo;
    falha.contentType = contentType;
    return falha;
}

// The request is processed as usual; the answer then carries these members instead.
FalhaSandbox alterada(const std::string& rota, const nlohmann::json& membros) {
    FalhaSandbox falha{.rota = rota, .tipo = "alterarResposta"};
    // The members travel as JSON text in corpo, so a nullptr in a case reaches the sandbox as a
    // JSON null for that member.
    falha.corpo = membros.dump();
    return falha;
}

// One row of either table: the faults to arm, and what the API really holds once the call is over.
// The expected note status is worked out from that truth, not from what the faulty answer claims.
struct Caso {
    std::string nome;
    std::vector<FalhaSandbox> falhas;
    bool processada;             // the API holds the document (or the event) afterwards
    bool consultaFalha = false;  // the lookup that would confirm it cannot answer either
};

// The name becomes part of the test's own name, so GoogleTest needs it to be unique within its
// table and made of letters and digits, without spaces or hyphens.
std::string nomeDoCaso(const testing::TestParamInfo<Caso>& info) {
    return info.param.nome;
}

// --- issuing ---

std::vector<Caso> casosDeEmissao() {
    // The pieces join into 50 digits (7+1+1+14+13+4+9+1), and so do those of the next key. Neither
    // can be refused for its length, so what these cases test is the content of the key.
    const std::string chaveDeOutro =
        "3550308"
        "2"
        "2"
        "11444777000161"
        "0000000000001"
        "2503"
        "123456789"
        "0";
    // Well formed, of this company and municipality, but not the key the API gives the DPS.
    const std::string outraChaveNossa =
        "4205407"
        "2"
        "2"
        "11222333000181"
        "0000000009999"
        "2503"
        "987654321"
        "0";
    // Rows built with alterada or aceitarESoltar leave a document at the API, while canned or
    // malformed answers to the send leave none. In the last row the lookup gives a 404 with an
    // HTML page: that must not be read as proof that the DPS is unknown, so the note stays
    // unconfirmed although its NFS-e exists.
    return {
        {"Vazio200", {resposta("emitir", 200, "")}, false},
        {"ObjetoVazio201", {resposta("emitir", 201, "{}")}, false},
        {"Null201", {resposta("emitir", 201, "null")}, false},
        {"JsonTruncado", {{.rota = "emitir", .tipo = "jsonMalformado", .status = 201}}, false},
        {"Html200", {resposta("emitir", 200, "<html><body>OK</body></html>", "text/html")}, false},
        {"ChaveComCaminho", {alterada("emitir", {{"chaveAcesso", "../../x"}})}, true},
        {"ChaveCurta", {alterada("emitir", {{"chaveAcesso", "123"}})}, true},
        {"ChaveDeOutraEmpresa", {alterada("emitir", {{"chaveAcesso", chaveDeOutro}})}, true},
        {"NfseDeOutroDocumento",
         {alterada("emitir", {{"nfseXmlGZipB64", gzipBase64("<NFSe><infNFSe Id=\"NFS1\"/></NFSe>")}})},
         true},
        {"BombaGzip", {alterada("emitir", {{"nfseXmlGZipB64", bombaGzipBase64()}})}, true},
        {"RespostaPerdida", {{.rota = "emitir", .tipo = "aceitarESoltar"}}, true},
        // The lookup itself cannot answer: the note waits, unconfirmed, for the next send.
        {"ChaveRuimEConsultaSemResposta",
         {alterada("emitir", {{"chaveAcesso", "123"}}), {.rota = "consultarDps", .tipo = "vazio500"}},
         true,
         true},
        // A key without the NFS-e document: confirmed, key and document, by the API's record.
        {"SemDocumento", {alterada("emitir", {{"nfseXmlGZipB64", nullptr}})}, true},
        {"OutraChaveSemDocumento",
         {alterada("emitir", {{"chaveAcesso", outraChaveNossa}, {"nfseXmlGZipB64", nullptr}})},
         true},
        {"ChaveSemDocumentoDeDpsQueAApiNaoGuardou",
         {resposta("emitir", 201, R"({"chaveAcesso":")" + outraChaveNossa + R"(","nNFSe":"77"})")},
         false},
        {"SemDocumentoEConsultaSemResposta",
         {alterada("emitir", {{"nfseXmlGZipB64", nullptr}}), {.rota = "consultarDps", .tipo = "vazio500"}},
         true,
         true},
        {"SemDocumentoEConsultaComHtml404",
         {alterada("emitir", {{"nfseXmlGZipB64", nullptr}}),
          resposta("consultarDps", 404, "<html><body>Not Found</body></html>", "text/html")},
         true,
         true},
    };
}

class EmissaoComRespostaDuvidosa : public ComSandbox, public testing::WithParamInterface<Caso> {};

TEST_P(EmissaoComRespostaDuvidosa, SoAutorizaComOCertoDaApi) {
    const auto tomador = prepararEmissao();
    for (const auto& falha : GetParam().falhas) {
        // Armed after the preparation and before the issue, so the faults meet the requests of the
        // call under test.
        falhar(falha);
    }

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_TRUE(saida.notaId);
    const Nota nota = cenario->nota(*saida.notaId);
    const auto documentos = emitidas();
    // Compares with the sandbox's own record first. It must stay an ASSERT, because front() below
    // needs the one document to be there.
    ASSERT_EQ(documentos.size(), GetParam().processada ? 1u : 0u);
    // For example, ChaveRuimEConsultaSemResposta has processada and consultaFalha both true, which
    // gives false here: the API holds one NFS-e, yet the note must not be authorised.
    // RespostaPerdida has only processada, which gives true, so the lookup has to settle it within
    // the same call.
    const bool confirmavel = GetParam().processada && !GetParam().consultaFalha;
    EXPECT_EQ(saida.sucesso, confirmavel);
    if (confirmavel) {
        // Authorised with the API's own key and document, never the answer's.
        const std::string chave = documentos.front().at("chaveAcesso");
        EXPECT_EQ(nota.status, 2);
        EXPECT_EQ(nota.chaveAcesso, chave);
        EXPECT_EQ(saida.chaveAcesso, chave);
        ASSERT_TRUE(nota.xmlNfsePath);
        // The saved file must carry the Id built from the API's key. In NfseDeOutroDocumento the
        // answer brings a document with Id NFS1, so saving the answer's document as it came would
        // fail here.
        EXPECT_NE(lerArquivo(*nota.xmlNfsePath).find("Id=\"NFS" + chave + "\""), std::string::npos);
        EXPECT_TRUE(nota.danfsePdfPath);
        EXPECT_TRUE(nota.xmlDpsPath);
    } else {
        // The same outcome is expected whether the API holds the document or not, because the
        // caller cannot tell these apart. The note stays at 0 with the unconfirmed code instead of
        // being rejected.
        EXPECT_EQ(nota.status, 0);
        EXPECT_EQ(nota.chaveAcesso, std::nullopt);
        EXPECT_EQ(nota.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
        ASSERT_FALSE(saida.erros.empty());
        for (const auto& erro : saida.erros) {
            // Looks for the opening characters of JSON and of HTML or XML, so a raw answer body
            // that leaked into a message for the user is caught.
            EXPECT_EQ(erro.find('{'), std::string::npos) << erro;
            EXPECT_EQ(erro.find('<'), std::string::npos) << erro;
        }
    }
}

// The prefix, suite, test and row names are joined, which gives names such as
// Respostas/EmissaoComRespostaDuvidosa.SoAutorizaComOCertoDaApi/Vazio200 to filter by.
INSTANTIATE_TEST_SUITE_P(Respostas, EmissaoComRespostaDuvidosa, testing::ValuesIn(casosDeEmissao()),
                         nomeDoCaso);

// The unconfirmed note of a lost answer is finished by the next send, without a second NFS-e.
TEST_F(ComSandbox, NaoConfirmadaConcluidaNoReenvioSemSegundaNfse) {
    const auto tomador = prepararEmissao();
    falhar(alterada("emitir", {{"chaveAcesso", "123"}}));
    // The key "123" makes the answer unusable and this fault takes away the lookup that would
    // settle it, so the first call must end unconfirmed. The fault has to be used up by then,
    // since the second call needs a lookup that answers.
    falhar({.rota = "consultarDps", .tipo = "vazio500"});
    const EmissaoOutput primeira = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_FALSE(primeira.sucesso);

    EmissaoInput reenvio = cenario->entrada(tomador);
    // Passing the note's id makes this a new send of the same note. Without it the call would ask
    // for another note, and the single NFS-e expected below would not hold.
    reenvio.notaId = primeira.notaId;
    const EmissaoOutput segunda = cenario->emissao->emitir(reenvio);

    ASSERT_TRUE(segunda.sucesso);
    ASSERT_EQ(emitidas().size(), 1u);
    EXPECT_EQ(segunda.chaveAcesso, emitidas().front().at("chaveAcesso").get<std::string>());
}

// Refusals in the capitalised variant some peers report read like the published ones.
TEST_F(ComSandbox, RecusaComChavesCapitalizadas) {
    const auto tomador = prepararEmissao();
    sandbox->definirErrosCapitalizados(true);
    FalhaSandbox falha{.rota = "emitir", .tipo = "erro"};
    falha.codigo = "E1235";
    falha.descricao = "Falha no esquema XML da DPS.";
    falhar(falha);

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    EXPECT_FALSE(saida.sucesso);
    EXPECT_EQ(saida.erros, std::vector<std::string>{"E1235: Falha no esquema XML da DPS."});
    const Nota nota = cenario->nota(*saida.notaId);
    // A refusal with a code is a definite answer, so the note goes to 3 and keeps the code, unlike
    // the doubtful answers above, which leave it at 0.
    EXPECT_EQ(nota.status, 3);
    EXPECT_EQ(nota.motivoRejeicaoCodigo, "E1235");
}

// --- cancelling ---

std::vector<Caso> casosDeCancelamento() {
    // In EventoDeOutraChave the API does cancel the note, but the event in the answer names the
    // key 1. The cancellation must still succeed, with the event that names this note's key on
    // disk.
    return {
        {"Vazio200", {resposta("eventos", 200, "")}, false},
        {"ObjetoVazio201", {resposta("eventos", 201, "{}")}, false},
        {"Null201", {resposta("eventos", 201, "null")}, false},
        {"JsonTruncado", {{.rota = "eventos", .tipo = "jsonMalformado", .status = 201}}, false},
        {"Html200", {resposta("eventos", 200, "<html><body>OK</body></html>", "text/html")}, false},
        {"EventoDeOutraChave",
         {alterada("eventos", {{"eventoXmlGZipB64", gzipBase64("<evento><infPedReg><chNFSe>1</chNFSe>"
                                                               "<e101101/></infPedReg></evento>")}})},
         true},
        {"EventoSemXml", {alterada("eventos", {{"eventoXmlGZipB64", nullptr}})}, true},
        {"BombaGzip", {alterada("eventos", {{"eventoXmlGZipB64", bombaGzipBase64()}})}, true},
        {"RespostaPerdida", {{.rota = "eventos", .tipo = "aceitarESoltar"}}, true},
        {"RespostaPerdidaEConsultaSemResposta",
         {{.rota = "eventos", .tipo = "aceitarESoltar"}, {.rota = "consultarEvento", .tipo = "vazio500"}},
         true},
    };
}

class CancelamentoComRespostaDuvidosa : public ComSandbox, public testing::WithParamInterface<Caso> {};

TEST_P(CancelamentoComRespostaDuvidosa, SoCancelaComOEventoDaApi) {
    // The note is issued before any fault is armed, so only the cancellation meets them.
    const EmissaoOutput emitida = cenario->emissao->emitir(cenario->entrada(prepararEmissao()));
    ASSERT_TRUE(emitida.sucesso);
    const std::int64_t id = *emitida.notaId;
    for (const auto& falha : GetParam().falhas) {
        falhar(falha);
    }

    const CancelamentoResult resultado = cenario->cancelamento->cancelar(kMotivo, id);

    // Reads the sandbox's record to learn whether the NFS-e is really cancelled, independently of
    // what the service reported.
    const bool canceladaNaApi = emitidas().front().at("cancelada").get<bool>();
    EXPECT_EQ(canceladaNaApi, GetParam().processada);
    // The row whose lookup also fails is picked out by its name, so renaming it in the table means
    // changing this string too. A new row with a failing lookup has to be added to this condition.
    const bool confirmavel =
        GetParam().processada && GetParam().nome != "RespostaPerdidaEConsultaSemResposta";
    EXPECT_EQ(resultado.sucesso, confirmavel);
    const auto eventoGuardado = documentos() / "notas" / std::to_string(id) / "evento_cancelamento.xml";
    if (confirmavel) {
        EXPECT_EQ(cenario->nota(id).status, 4);
        ASSERT_TRUE(std::filesystem::exists(eventoGuardado));
        // The stored event must name the key of this note, which rules out saving the foreign
        // event of EventoDeOutraChave.
        EXPECT_NE(lerArquivo(eventoGuardado).find("<chNFSe>" + *emitida.chaveAcesso + "</chNFSe>"),
                  std::string::npos);
    } else {
        // The note stays authorised even in the row where the API has already cancelled it. That
        // keeps it open to another attempt, which can then settle it.
        EXPECT_EQ(cenario->nota(id).status, 2);
        EXPECT_FALSE(std::filesystem::exists(eventoGuardado));
        EXPECT_EQ(resultado.erros,
                  std::vector<std::string>{
                      "Não foi possível confirmar o cancelamento com o Sistema Nacional. A "
                      "nota continua autorizada; tente cancelar novamente em alguns minutos."});
    }
}

INSTANTIATE_TEST_SUITE_P(Respostas, CancelamentoComRespostaDuvidosa, testing::ValuesIn(casosDeCancelamento()),
                         nomeDoCaso);

// The API accepted a cancellation whose answer was lost and could not be checked; the retry
// meets E0840 and settles the note from the API's event.
TEST_F(ComSandbox, E0840DepoisDeCancelamentoPerdidoConcluiOCancelamento) {
    const EmissaoOutput emitida = cenario->emissao->emitir(cenario->entrada(prepararEmissao()));
    ASSERT_TRUE(emitida.sucesso);
    falhar({.rota = "eventos", .tipo = "aceitarESoltar"});
    falhar({.rota = "consultarEvento", .tipo = "vazio500"});
    ASSERT_FALSE(cenario->cancelamento->cancelar(kMotivo, *emitida.notaId).sucesso);
    // Shows the disagreement the retry starts from: the API has cancelled the NFS-e while the
    // local note is still at 2.
    ASSERT_EQ(cenario->nota(*emitida.notaId).status, 2);

    const CancelamentoResult retry = cenario->cancelamento->cancelar(kMotivo, *emitida.notaId);

    EXPECT_TRUE(retry.sucesso);
    EXPECT_EQ(cenario->nota(*emitida.notaId).status, 4);
    int eventosEnviados = 0;
    for (const auto& requisicao : sandbox->requisicoes()) {
        eventosEnviados += requisicao.at("rota") == "eventos" ? 1 : 0;
    }
    // One event from the lost attempt and one from the retry. Lookups go to the route
    // consultarEvento and are not counted, so a 2 shows that the retry did send again and finished
    // from the refusal, without a third event.
    EXPECT_EQ(eventosEnviados, 2);
}

}  // namespace
}  // namespace quenora::teste
