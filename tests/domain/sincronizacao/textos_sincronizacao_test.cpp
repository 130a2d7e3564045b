/*
 * Checks the Portuguese texts shown for a synchronisation and the reading of one distribution
 * answer. Parameterised suites run one body over a table of cases, while plain tests cover inputs
 * that need their own setup. The summary and progress texts are compared as whole strings, so a
 * change in wording, order or separator fails here. The answer is passed to lerLoteDistribuicao as
 * JSON text, and the tests fix both what it returns and which exception it throws. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "services/sincronizacao/lote_distribuicao.h"
#include "services/sincronizacao/sincronizacao_resumo.h"

namespace quenora {
namespace {

// The cases are written as positional braces, so the field order matters: {0, 0, 1, 2, ...} means
// one note not imported and two unreadable documents.
struct CasoResumo {
    std::int64_t importadas, cancelamentos, naoImportadas, ilegiveis;
    std::string esperado;
};

class TextoResumoTest : public ::testing::TestWithParam<CasoResumo> {};

TEST_P(TextoResumoTest, CountsWithSingularAndPlural) {
    const auto& caso = GetParam();
    SincronizacaoResumo resumo;
    resumo.notasImportadas = caso.importadas;
    resumo.cancelamentosAtualizados = caso.cancelamentos;
    resumo.documentosNaoImportados = caso.naoImportadas;
    resumo.documentosIlegiveis = caso.ilegiveis;
    EXPECT_EQ(textoResumo(resumo), caso.esperado);
}

// A plain TEST, so it is registered under TextoResumoTest itself, while the table cases run under
// Casos/TextoResumoTest.
TEST(TextoResumoTest, NamesTheConfirmedSendsAndTheDocumentsAwaitingARetry) {
    SincronizacaoResumo resumo;
    resumo.enviosConfirmados = 1;
    resumo.pendencias = {{51, "a"}, {52, "b"}};
    EXPECT_EQ(textoResumo(resumo),
              "0 notas importadas, 0 cancelamentos atualizados, 1 envio confirmado, 2 documentos não "
              "processados (NSU 51, 52)");
    // Adds NSU 53 to 56, which brings the pending documents to six. The text still counts 6 but
    // lists the first five numbers and ends with an ellipsis.
    for (std::int64_t nsu = 53; nsu <= 56; ++nsu) {
        resumo.pendencias.push_back({nsu, "c"});
    }
    // At zero the confirmed sends drop out of the text, whereas imported notes and updated
    // cancellations are printed even as 0.
    resumo.enviosConfirmados = 0;
    EXPECT_EQ(textoResumo(resumo),
              "0 notas importadas, 0 cancelamentos atualizados, 6 documentos não processados (NSU 51, 52, "
              "53, 54, 55, …)");
}

// Exactly 1 takes the singular, and 0 takes the plural like 2 or 3. The last case covers the two
// counts that appear only when they are not zero.
INSTANTIATE_TEST_SUITE_P(
    Casos, TextoResumoTest,
    ::testing::Values(CasoResumo{2, 1, 0, 0, "2 notas importadas, 1 cancelamento atualizado"},
                      CasoResumo{0, 0, 0, 0, "0 notas importadas, 0 cancelamentos atualizados"},
                      CasoResumo{1, 3, 0, 0, "1 nota importada, 3 cancelamentos atualizados"},
                      CasoResumo{0, 0, 1, 2,
                                 "0 notas importadas, 0 cancelamentos atualizados, 1 nota não importada, 2 "
                                 "documentos ilegíveis ignorados"}));

TEST(TextoProgressoTest, BatchAndDocuments) {
    // The first number is the batch and the second the document count, so {3, 150} is batch 3 with
    // 150 documents.
    EXPECT_EQ(textoProgresso({3, 150}), "Lote 3 — 150 documentos");
    EXPECT_EQ(textoProgresso({1, 1}), "Lote 1 — 1 documento");
}

// NSU 12 comes before "7" in the input, one as a number and the other as a string, and the result
// must be 7 then 12. The item with no NSU and the one with a null NSU are left out and counted in
// itensSemNsu; neither makes the batch fail.
TEST(LoteDistribuicaoTest, ReadsTheAnswerInNsuOrderDroppingItemsWithoutNsu) {
    const auto lote = lerLoteDistribuicao(R"({
        "StatusProcessamento": "DOCUMENTOS_LOCALIZADOS",
        "LoteDFe": [
            {"NSU": 12, "ChaveAcesso": "B", "TipoDocumento": "EVENTO", "TipoEvento": "CANCELAMENTO_POR_OFICIO",
             "ArquivoXml": "H4sI", "DataHoraGeracao": "2025-03-10T10:00:00-03:00"},
            {"NSU": "7", "ChaveAcesso": "A", "TipoDocumento": "NFSE", "TipoEvento": null, "ArquivoXml": "H4sJ"},
            {"ChaveAcesso": "C", "TipoDocumento": "NFSE"},
            {"NSU": null, "TipoDocumento": "NFSE"}
        ],
        "Alertas": [{"Codigo": "A1", "Descricao": "alerta"}], "Erros": [],
        "TipoAmbiente": "HOMOLOGACAO", "VersaoAplicativo": "1.0", "DataHoraProcessamento": "2025-03-10T10:00:01-03:00"
    })");
    EXPECT_EQ(lote.statusProcessamento, "DOCUMENTOS_LOCALIZADOS");
    // Fatal on purpose, because the next lines index the vector.
    ASSERT_EQ(lote.documentos.size(), 2u);
    EXPECT_EQ(lote.documentos[0].nsu, 7);
    EXPECT_EQ(lote.documentos[0].tipoDocumento, "NFSE");
    EXPECT_FALSE(lote.documentos[0].tipoEvento.has_value());
    EXPECT_EQ(lote.documentos[1].nsu, 12);
    EXPECT_EQ(lote.documentos[1].tipoEvento, "CANCELAMENTO_POR_OFICIO");
    EXPECT_EQ(lote.itensSemNsu, 2);
    EXPECT_EQ(lote.alertas, (std::vector<ErroAdn>{{"A1", "alerta", ""}}));
    EXPECT_EQ(lote.tipoAmbiente, "HOMOLOGACAO");
}

class NsuInvalidoTest : public ::testing::TestWithParam<std::string> {};

// One NSU that is not one refuses the whole batch: none of its documents may be handled, nor
// may the stored NSU move to a value the next request cannot carry.
TEST_P(NsuInvalidoTest, RefusesTheBatch) {
    // The parameter is pasted into the JSON unquoted, so a case that means a string carries its
    // own quotes. The first item has the valid NSU 5, which shows that a good document does not
    // save the batch.
    const std::string corpo = R"({"StatusProcessamento": "DOCUMENTOS_LOCALIZADOS", "LoteDFe": [
        {"NSU": 5, "TipoDocumento": "NFSE", "ArquivoXml": "H4sI"},
        {"NSU": )" + GetParam() +
                              R"(, "TipoDocumento": "NFSE", "ArquivoXml": "H4sI"}]})";
    EXPECT_THROW(lerLoteDistribuicao(corpo), NsuInvalidoException) << GetParam();
}

// 1000000000000000 is one above the largest accepted value and is tried both as a number and as a
// string. The other cases cover zero, a negative, a fraction, trailing letters and a boolean.
INSTANTIATE_TEST_SUITE_P(Casos, NsuInvalidoTest,
                         ::testing::Values("9223372036854775807", "1000000000000000", R"("1000000000000000")",
                                           "-1", "0", "1.5", R"("12a")", R"("")", "true"));

// Fifteen nines is the upper bound and must equal kMaiorNsu. The zero-padded string is read as
// decimal 42 and sorts first, although it comes second in the input.
TEST(LoteDistribuicaoTest, AcceptsTheLargestNsu) {
    const auto lote = lerLoteDistribuicao(R"({"StatusProcessamento": "DOCUMENTOS_LOCALIZADOS",
        "LoteDFe": [{"NSU": 999999999999999, "TipoDocumento": "NFSE"}, {"NSU": "000000000000042"}]})");
    ASSERT_EQ(lote.documentos.size(), 2u);
    EXPECT_EQ(lote.documentos[0].nsu, 42);
    EXPECT_EQ(lote.documentos[1].nsu, kMaiorNsu);
}

// An object without StatusProcessamento, an array and a text that is not JSON are reported with
// the same exception type, so a caller needs one handler for the three.
TEST(LoteDistribuicaoTest, RefusesWhatIsNotTheAnswer) {
    EXPECT_THROW(lerLoteDistribuicao(R"({"LoteDFe": []})"), std::invalid_argument);
    EXPECT_THROW(lerLoteDistribuicao("[1, 2]"), std::invalid_argument);
    EXPECT_THROW(lerLoteDistribuicao("<html>"), std::invalid_argument);
}

}  // namespace
}  // namespace quenora
