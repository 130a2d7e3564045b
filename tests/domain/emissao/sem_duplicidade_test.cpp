// Never a second NFS-e for one note: lost answers, unanswered lookups and failures while
// recording, driven by the sandbox's fault injection.
#include <gtest/gtest.h>

#include "cenario_emissao.h"

namespace quenora::teste {
namespace {

constexpr const char* kErroDeComunicacao = "Erro de comunicação com o Sistema Nacional NFS-e.";

class SemDuplicidade : public ComSandbox {
  protected:
    // The API keeps the DPS but the connection drops before the answer.
    void aceitarESoltar() { falhar({.rota = "emitir", .tipo = "aceitarESoltar"}); }
    void consultaSemResposta(int vezes) { falhar({.rota = "consultarDps", .tipo = "reset", .vezes = vezes}); }

    int requisicoes(const std::string& rota) {
        int total = 0;
        for (const auto& requisicao : sandbox->requisicoes()) {
            total += requisicao.at("rota") == rota ? 1 : 0;
        }
        return total;
    }

    // The sandbox issued exactly one NFS-e, and the note is authorised with its key.
    void umaNfseAutorizadaPara(std::int64_t notaId) {
        const auto documentosEmitidos = emitidas();
        ASSERT_EQ(documentosEmitidos.size(), 1u);
        const Nota nota = cenario->nota(notaId);
        EXPECT_EQ(nota.status, 2);
        EXPECT_EQ(nota.chaveAcesso, documentosEmitidos.front().at("chaveAcesso").get<std::string>());
        EXPECT_EQ(nota.numeroDps, documentosEmitidos.front().at("nDps").get<std::int64_t>());
        EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt);
        EXPECT_TRUE(nota.xmlNfsePath.has_value());
        EXPECT_TRUE(nota.danfsePdfPath.has_value());
    }

    // Finished without the answer of its own send, the note still has its three files: the
    // DPS is the one the NFS-e carries, and its signature verifies on its own.
    void todosOsArquivosDa(std::int64_t notaId) {
        const Nota nota = cenario->nota(notaId);
        const auto pasta = documentos() / "notas" / std::to_string(notaId);
        EXPECT_EQ(nota.xmlDpsPath, (pasta / "dps.xml").string());
        EXPECT_EQ(nota.xmlNfsePath, (pasta / "nfse.xml").string());
        EXPECT_EQ(nota.danfsePdfPath, (pasta / "danfse.pdf").string());
        const auto& pki = PkiTeste::compartilhada();
        const auto verificacao =
            executar("xmlsec1 --verify --trusted-pem " + aspas((pki / "ac-raiz.pem").string()) +
                     " --untrusted-pem " + aspas((pki / "ac-intermediaria.pem").string()) +
                     " --id-attr:Id http://www.sped.fazenda.gov.br/nfse:infDPS"
                     " --node-xpath \"/*[local-name()='DPS']/*[local-name()='Signature']\" " +
                     aspas((pasta / "dps.xml").string()) + " 2>&1");
        EXPECT_EQ(verificacao.codigo, 0) << verificacao.saida;
        const std::string dps = lerArquivo(pasta / "dps.xml");
        EXPECT_NE(dps.find("Id=\"" + nota.idDps.value_or("?") + "\""), std::string::npos) << dps;
        const auto pdf = executar("pdftotext " + aspas((pasta / "danfse.pdf").string()) + " - 2>&1");
        EXPECT_EQ(pdf.codigo, 0) << pdf.saida;
    }
};

TEST_F(SemDuplicidade, RespostaPerdidaEhConfirmadaNaMesmaChamada) {
    const auto tomador = prepararEmissao();
    aceitarESoltar();

    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

    ASSERT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
    umaNfseAutorizadaPara(*saida.notaId);
    EXPECT_EQ(requisicoes("emitir"), 1);
    // The DPS this call signed is the one the API kept, so it is stored as sent.
    EXPECT_EQ(lerArquivo(cenario->nota(*saida.notaId).xmlDpsPath.value()), dpsRecebidas().front());
    EXPECT_EQ(cenario->contador(), 1);
}

TEST_F(SemDuplicidade, SemComoConsultarANotaFicaNaoConfirmadaEOReenvioConsultaAntes) {
    const auto tomador = prepararEmissao();
    aceitarESoltar();
    consultaSemResposta(1);
    auto entrada = cenario->entrada(tomador);

    const EmissaoOutput primeira = cenario->emissao->emitir(entrada);

    EXPECT_FALSE(primeira.sucesso);
    ASSERT_EQ(primeira.erros.size(), 2u);
    EXPECT_EQ(primeira.erros.front(), kErroDeComunicacao);
    const Nota pendente = cenario->nota(*primeira.notaId);
    EXPECT_EQ(pendente.status, 0);  // never "Rejeitada" while the API may hold the NFS-e
    EXPECT_EQ(pendente.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
    EXPECT_EQ(pendente.motivoRejeicaoMsg,
              std::string("Envio não confirmado pelo Sistema Nacional: ") + kErroDeComunicacao);
    EXPECT_EQ(cenario->registros().front().detalhe,
              "Erro de rede na emissão (nota #" + std::to_string(pendente.id) + "): " + kErroDeComunicacao);

    entrada.notaId = pendente.id;
    const EmissaoOutput segunda = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(segunda.sucesso) << (segunda.erros.empty() ? "" : segunda.erros.front());
    umaNfseAutorizadaPara(pendente.id);
    EXPECT_EQ(requisicoes("emitir"), 1);  // asked, found, finished: nothing sent again
    todosOsArquivosDa(pendente.id);
}

TEST_F(SemDuplicidade, RespostaPerdidaEE0014NoReenvioConcluemANotaSemNovoNumero) {
    const auto tomador = prepararEmissao();
    aceitarESoltar();
    consultaSemResposta(2);  // the first call's lookup and the re-send's lookup beforehand
    auto entrada = cenario->entrada(tomador);
    const EmissaoOutput primeira = cenario->emissao->emitir(entrada);
    ASSERT_FALSE(primeira.sucesso);

    entrada.notaId = primeira.notaId;
    const EmissaoOutput segunda = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(segunda.sucesso) << (segunda.erros.empty() ? "" : segunda.erros.front());
    umaNfseAutorizadaPara(*primeira.notaId);
    EXPECT_EQ(requisicoes("emitir"), 2);  // the re-send met E0014 and the lookup then answered
    EXPECT_EQ(cenario->nota(*primeira.notaId).numeroDps, 1);
    EXPECT_EQ(cenario->contador(), 1);
    // The re-send's own DPS was refused: the one kept is the first, that the NFS-e carries.
    todosOsArquivosDa(*primeira.notaId);
}

TEST_F(SemDuplicidade, NotaNaoConfirmadaEditadaVoltaAosDadosDaNfseEmitida) {
    const auto tomador = prepararEmissao();
    aceitarESoltar();
    consultaSemResposta(2);
    auto entrada = cenario->entrada(tomador);
    const EmissaoOutput primeira = cenario->emissao->emitir(entrada);
    ASSERT_FALSE(primeira.sucesso);

    entrada.notaId = primeira.notaId;
    entrada.valorCentavos = 175000;
    const EmissaoOutput segunda = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(segunda.sucesso) << (segunda.erros.empty() ? "" : segunda.erros.front());
    umaNfseAutorizadaPara(*primeira.notaId);
    EXPECT_EQ(cenario->nota(*primeira.notaId).valorCentavos, 150000);
}

// The API may still issue a DPS its lookup did not know yet: the note is not rejected.
TEST_F(SemDuplicidade, FalhaDeTransporteSemDpsNaApiFicaNaoConfirmadaEOReenvioUsaOMesmoNumero) {
    const auto tomador = prepararEmissao();
    falhar({.rota = "emitir", .tipo = "reset"});
    auto entrada = cenario->entrada(tomador);

    const EmissaoOutput primeira = cenario->emissao->emitir(entrada);

    EXPECT_FALSE(primeira.sucesso);
    ASSERT_EQ(primeira.erros.size(), 2u);
    EXPECT_EQ(primeira.erros.front(), kErroDeComunicacao);
    const Nota pendente = cenario->nota(*primeira.notaId);
    EXPECT_EQ(pendente.status, 0);
    EXPECT_EQ(pendente.motivoRejeicaoCodigo, std::string(EmissaoService::kCodigoNaoConfirmado));
    EXPECT_TRUE(emitidas().empty());

    entrada.notaId = primeira.notaId;
    const EmissaoOutput segunda = cenario->emissao->emitir(entrada);
    ASSERT_TRUE(segunda.sucesso) << (segunda.erros.empty() ? "" : segunda.erros.front());
    umaNfseAutorizadaPara(*primeira.notaId);
}

TEST_F(SemDuplicidade, FalhaAoRegistrarAAutorizacaoEhConcluidaPeloProximoEnvio) {
    const auto tomador = prepararEmissao();
    cenario->db->execute(
        "CREATE TRIGGER falha_ao_autorizar BEFORE UPDATE OF status ON notas WHEN NEW.status = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
        {});
    auto entrada = cenario->entrada(tomador);

    const EmissaoOutput primeira = cenario->emissao->emitir(entrada);

    EXPECT_FALSE(primeira.sucesso);
    const auto chave = emitidas().at(0).at("chaveAcesso").get<std::string>();
    EXPECT_EQ(primeira.chaveAcesso, chave);
    ASSERT_EQ(primeira.erros.size(), 1u);
    EXPECT_EQ(
        primeira.erros.front().rfind("A NFS-e foi emitida (chave " + chave + "), mas não foi possível", 0),
        0u)
        << primeira.erros.front();
    const Nota pendente = cenario->nota(*primeira.notaId);
    EXPECT_EQ(pendente.status, 0);
    EXPECT_EQ(pendente.chaveAcesso, chave);
    EXPECT_TRUE(pendente.xmlNfsePath.has_value());

    cenario->db->execute("DROP TRIGGER falha_ao_autorizar", {});
    entrada.notaId = pendente.id;
    const EmissaoOutput segunda = cenario->emissao->emitir(entrada);

    ASSERT_TRUE(segunda.sucesso) << (segunda.erros.empty() ? "" : segunda.erros.front());
    umaNfseAutorizadaPara(pendente.id);
    EXPECT_EQ(requisicoes("emitir"), 1);
    EXPECT_EQ(cenario->registros().front().detalhe,
              "NFS-e emitida (nota #" + std::to_string(pendente.id) + ").");
}

}  // namespace
}  // namespace quenora::teste
