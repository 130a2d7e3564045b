// The pipeline keeps the parsed signing key from one issue to the next; a certificate replaced
// in between must sign the next DPS.
#include <gtest/gtest.h>

#include "cenario_emissao.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/xml_signer.h"

namespace quenora::teste {
namespace {

using ChaveGuardada = ComSandbox;

// Parses the file anew, apart from the scenario's services, so the expected certificate cannot
// come from the key they keep.
std::vector<std::uint8_t> certificadoDe(const std::string& arquivo) {
    const auto& pki = PkiTeste::compartilhada();
    return Pkcs12Parser().extrairKeyMaterial(pki.bytes(arquivo), pki.senha()).certificateDer;
}

TEST_F(ChaveGuardada, certificadoSubstituidoEntreEmissoesAssinaAProxima) {
    const auto tomador = prepararEmissao();
    // The repeated file covers an import that changes nothing; the third one really changes the
    // key.
    const std::vector<std::string> arquivos = {"a1-3des.pfx", "a1-3des.pfx", "a1-expirando.pfx"};
    for (const auto& arquivo : arquivos) {
        cenario->importarCertificado(arquivo);
        const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
        ASSERT_TRUE(saida.sucesso) << arquivo << ": " << (saida.erros.empty() ? "" : saida.erros.front());
    }
    const auto recebidas = dpsRecebidas();
    // Stops here on a different count, because the loop pairs request i with file i and relies on
    // both lists having the same length and order.
    ASSERT_EQ(recebidas.size(), arquivos.size());
    for (std::size_t i = 0; i < arquivos.size(); ++i) {
        const auto verificacao = XmlSigner::verificar(recebidas[i]);
        EXPECT_TRUE(verificacao.valida) << i << ": " << verificacao.detalhe;
        EXPECT_TRUE(verificacao.certificadoDer == certificadoDe(arquivos[i]))
            << "a DPS " << i << " não foi assinada com " << arquivos[i];
    }
    // Guards the test itself: if both files held the same certificate, the loop would pass even
    // with a stale key.
    EXPECT_TRUE(certificadoDe("a1-3des.pfx") != certificadoDe("a1-expirando.pfx"));
}

}  // namespace
}  // namespace quenora::teste
