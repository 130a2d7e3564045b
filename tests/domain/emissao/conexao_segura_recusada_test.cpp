// A refused TLS handshake sends nothing: the note stays a plain draft (never "envio não
// confirmado"), and the issue, the sync and the CNPJ lookup name the cause in Portuguese.
#include <gtest/gtest.h>

#include "cenario_emissao.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "services/sincronizacao/adn_client.h"
#include "support/servidor_recusado.h"

namespace quenora::teste {
namespace {

// `nome` becomes the last part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct CasoServidor {
    const char* nome;
    ServidorRecusado servidor;
    const char* causa;  // the sentence after "Conexão segura com ... recusada: "
};

class ServidorDeCertificadoRecusado : public ComSandbox, public ::testing::WithParamInterface<CasoServidor> {
  protected:
    // Called from ComSandbox::SetUp, when the fixture is fully built, so both the parameter and
    // `pasta` can be used.
    OpcoesSandbox opcoesSandbox() const override {
        return sandboxComServidorRecusado(GetParam().servidor, pasta.caminho());
    }
    // The caller passes the preposition and the article with the service, since they differ: "com
    // o Sistema Nacional NFS-e" but "com a CNPJ.ws".
    std::string recusa(const std::string& comServico) const {
        return "Conexão segura " + comServico + " recusada: " + GetParam().causa;
    }
    PastaTemporaria pasta;
};

TEST_P(ServidorDeCertificadoRecusado, NadaEhEnviadoEACausaEhNomeada) {
    const std::int64_t tomadorId = prepararEmissao();
    const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomadorId));
    EXPECT_FALSE(saida.sucesso);
    ASSERT_TRUE(saida.notaId.has_value());
    // Compares the whole list, so a second error beside the expected one fails too.
    EXPECT_EQ(saida.erros, std::vector<std::string>{recusa("com o Sistema Nacional NFS-e") +
                                                    " A nota continua como rascunho."});
    const Nota nota = cenario->nota(*saida.notaId);
    EXPECT_EQ(nota.status, 0);
    EXPECT_EQ(nota.motivoRejeicaoCodigo, std::nullopt) << "a nota não pode ficar como envio não confirmado";
    // The sandbox records HTTP requests, and a handshake that fails ends before the first one.
    EXPECT_EQ(sandbox->requisicoes().size(), 0u);

    // Sent again, it is still a draft of the same number.
    EmissaoInput outraVez = cenario->entrada(tomadorId);
    // Without the id this would create a second draft under another number; with it, the same row
    // is sent again and must keep its number.
    outraVez.notaId = saida.notaId;
    const EmissaoOutput novamente = cenario->emissao->emitir(outraVez);
    EXPECT_EQ(novamente.erros, saida.erros);
    EXPECT_EQ(cenario->nota(*saida.notaId).motivoRejeicaoCodigo, std::nullopt);
    EXPECT_EQ(cenario->nota(*saida.notaId).numeroDps, nota.numeroDps);

    // The sync client is not part of the scenario, so it is configured here with the certificate's
    // bytes and password.
    AdnClient adn(cenario->logger, Cenario::temposDeTeste());
    const auto& pki = PkiTeste::compartilhada();
    adn.configurar(2, pki.bytes("a1-3des.pfx"), 1, pki.senha());
    try {
        adn.distribuicao(0, std::nullopt);
        // Reached only when the call returns normally. An exception of another type is not caught
        // and fails the test as well.
        ADD_FAILURE() << "a sincronização aceitou o servidor";
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(), recusa("com o Sistema Nacional NFS-e"));
    }

    try {
        CnpjWsService(std::make_shared<const CnpjWsClient>(Cenario::temposDeTeste()), nullptr, "CNPJ.ws")
            .consultar("11222333000181");
        ADD_FAILURE() << "a consulta de CNPJ aceitou o servidor";
    } catch (const NetworkException& erro) {
        EXPECT_EQ(erro.message(), recusa("com a CNPJ.ws"));
    }
    // Counted again to cover the second send, the sync and the lookup, which all ran after the
    // first count.
    EXPECT_EQ(sandbox->requisicoes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Causas, ServidorDeCertificadoRecusado,
    ::testing::Values(
        CasoServidor{"vencido", ServidorRecusado::vencido,
                     "o certificado do servidor está vencido ou ainda não é válido. Confira a data e a hora "
                     "deste computador."},
        CasoServidor{"deOutroEndereco", ServidorRecusado::deOutroEndereco,
                     "o certificado do servidor foi emitido para outro endereço. Confira o endereço "
                     "configurado."},
        CasoServidor{
            "deAcNaoConfiavel", ServidorRecusado::deAcNaoConfiavel,
            "o certificado do servidor não foi emitido por uma autoridade certificadora confiável."}),
    [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace quenora::teste
