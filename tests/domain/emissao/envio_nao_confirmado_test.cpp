// A send whose outcome the API has not told is never "Rejeitada": the note waits, not confirmed,
// and a later lookup (here the one the application makes after opening) settles it with its
// three files, without sending anything again.
#include <gtest/gtest.h>

#include <thread>

#include "cenario_emissao.h"

namespace quenora::teste {
namespace {

constexpr auto kRecebimentoCurto = std::chrono::milliseconds(1500);
constexpr auto kAtrasoDaApi = std::chrono::milliseconds(4000);

class EnvioNaoConfirmado : public ComSandbox {
  protected:
    // A receive time-out well below the API's delay (the real ones are 60 s and minutes).
    TemposHttp tempos() const override {
        return {std::chrono::seconds(10), std::chrono::seconds(10), kRecebimentoCurto};
    }

    int requisicoes(const std::string& rota) {
        int total = 0;
        for (const auto& requisicao : sandbox->requisicoes()) {
            total += requisicao.at("rota") == rota ? 1 : 0;
        }
        return total;
    }

    // The slow API issues the DPS after the client gave up; the test waits for that, not for a time.
    void aguardarNfseNaApi() {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (emitidas().empty() && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(emitidas().size(), 1u);
    }

    void naoConfirmada(const EmissaoOutput& saida) {
        EXPECT_FALSE(saida.sucesso);
        ASSERT_TRUE(saida.notaId);
        const Nota nota = cenario->nota(*saida.notaId);
        EXPECT_EQ(nota.status, 0);
        EXPECT_EQ(nota.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
        EXPECT_EQ(nota.chaveAcesso, std::nullopt);
        ASSERT_FALSE(saida.erros.empty());
        EXPECT_NE(saida.erros.back().find("Não foi possível confirmar"), std::string::npos);
    }

    // Authorised with the API's key and the three files: the DPS and the NFS-e of that key, and
    // a DANFSe that pdftotext reads.
    void autorizadaComOsTresArquivos(std::int64_t id) {
        const auto documentosDaApi = emitidas();
        ASSERT_EQ(documentosDaApi.size(), 1u);
        const std::string chave = documentosDaApi.front().at("chaveAcesso");
        const Nota nota = cenario->nota(id);
        EXPECT_EQ(nota.status, 2);
        EXPECT_EQ(nota.chaveAcesso, chave);
        EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt);
        ASSERT_TRUE(nota.xmlNfsePath && nota.xmlDpsPath && nota.danfsePdfPath);
        EXPECT_NE(lerArquivo(*nota.xmlNfsePath).find("Id=\"NFS" + chave + "\""), std::string::npos);
        EXPECT_NE(lerArquivo(*nota.xmlDpsPath).find("Id=\"" + nota.idDps.value_or("?") + "\""),
                  std::string::npos);
        const auto pdf = executar("pdftotext " + aspas(*nota.danfsePdfPath) + " - 2>&1");
        EXPECT_EQ(pdf.codigo, 0) << pdf.saida;
        EXPECT_EQ(requisicoes("emitir"), 1);
    }
};

// The API answers after the client's time-out and issues the DPS anyway: the lookup right after
// finds nothing yet, which proves nothing.
TEST_F(EnvioNaoConfirmado, ApiMaisLentaQueOTempoDeRecebimento) {
    const auto tomador = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "atraso", .atraso = kAtrasoDaApi});

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_NO_FATAL_FAILURE(naoConfirmada(saida));
    EXPECT_EQ(saida.erros.front(), "Erro de comunicação com o Sistema Nacional NFS-e.");
    aguardarNfseNaApi();

    EXPECT_EQ(cenario->emissao->confirmarPendentes(), std::vector<std::int64_t>{*saida.notaId});
    autorizadaComOsTresArquivos(*saida.notaId);
}

// The answer was lost and a proxy answered the DPS lookup with its own 404.
class Proxy404 : public EnvioNaoConfirmado, public testing::WithParamInterface<FalhaSandbox> {};

TEST_P(Proxy404, NaoEhDpsDesconhecida) {
    const auto tomador = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "aceitarESoltar"});
    falhar(GetParam());

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_NO_FATAL_FAILURE(naoConfirmada(saida));
    EXPECT_EQ(cenario->emissao->confirmarPendentes(), std::vector<std::int64_t>{*saida.notaId});
    autorizadaComOsTresArquivos(*saida.notaId);
}

FalhaSandbox proxy404(const std::string& corpo, const std::string& contentType) {
    FalhaSandbox falha{.rota = "consultarDps", .tipo = "resposta", .status = 404};
    falha.corpo = corpo;
    falha.contentType = contentType;
    return falha;
}

INSTANTIATE_TEST_SUITE_P(Corpos, Proxy404,
                         testing::Values(proxy404("<html><body><h1>404 Not Found</h1></body></html>",
                                                  "text/html"),
                                         proxy404("{}", "application/json")),
                         [](const testing::TestParamInfo<FalhaSandbox>& info) {
                             return info.param.contentType == "text/html" ? std::string("Html")
                                                                          : std::string("ObjetoVazio");
                         });

// A 201 with the key but not the document, and no lookup to confirm it then.
TEST_F(EnvioNaoConfirmado, RespostaSemDocumentoEhConcluidaAoAbrir) {
    const auto tomador = prepararEmissao();
    FalhaSandbox semDocumento{.rota = "emitir", .tipo = "alterarResposta"};
    semDocumento.corpo = R"({"nfseXmlGZipB64":null})";
    falhar(semDocumento);
    falhar({.rota = "consultarDps", .tipo = "vazio500"});

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_NO_FATAL_FAILURE(naoConfirmada(saida));
    EXPECT_EQ(saida.erros.front(),
              "A resposta do Sistema Nacional veio sem o XML da NFS-e; a emissão será confirmada por uma "
              "nova consulta.");
    EXPECT_FALSE(
        std::filesystem::exists(documentos() / "notas" / std::to_string(*saida.notaId) / "nfse.xml"));

    EXPECT_EQ(cenario->emissao->confirmarPendentes(), std::vector<std::int64_t>{*saida.notaId});
    autorizadaComOsTresArquivos(*saida.notaId);
}

// A note the API never received stays as it is; nothing is sent to settle it.
TEST_F(EnvioNaoConfirmado, SemNfseNaApiContinuaPendenteSemNovoEnvio) {
    const auto tomador = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "reset"});
    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_NO_FATAL_FAILURE(naoConfirmada(saida));

    EXPECT_TRUE(cenario->emissao->confirmarPendentes().empty());

    ASSERT_NO_FATAL_FAILURE(naoConfirmada(saida));
    EXPECT_TRUE(emitidas().empty());
    EXPECT_EQ(requisicoes("emitir"), 1);
}

// Accepted, but recording it failed: finished after opening from the kept key.
TEST_F(EnvioNaoConfirmado, RegistroInterrompidoEhConcluidoAoAbrir) {
    const auto tomador = prepararEmissao();
    cenario->db->execute(
        "CREATE TRIGGER falha_ao_autorizar BEFORE UPDATE OF status ON notas WHEN NEW.status = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
        {});
    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_FALSE(saida.sucesso);
    ASSERT_TRUE(cenario->nota(*saida.notaId).chaveAcesso);
    cenario->db->execute("DROP TRIGGER falha_ao_autorizar", {});

    EXPECT_EQ(cenario->emissao->confirmarPendentes(), std::vector<std::int64_t>{*saida.notaId});
    autorizadaComOsTresArquivos(*saida.notaId);
}

}  // namespace
}  // namespace quenora::teste
