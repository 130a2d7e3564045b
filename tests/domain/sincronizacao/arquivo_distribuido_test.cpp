#include <gtest/gtest.h>

#include <string>

#include "services/sefin/gzip_base64.h"
#include "services/sincronizacao/arquivo_distribuido.h"

namespace quenora {
namespace {

constexpr std::size_t kLimite = 64 * 1024;

// The gzip of `bytes` with its trailer's declared size (ISIZE) replaced.
std::string comTamanhoDeclarado(std::string gzip, std::uint32_t tamanho) {
    for (int i = 0; i < 4; ++i) {
        gzip[gzip.size() - 4 + i] = static_cast<char>((tamanho >> (8 * i)) & 0xff);
    }
    return gzip;
}

TEST(ArquivoDistribuidoTest, OpensADocumentUpToTheLimit) {
    const std::string xml = "<NFSe>" + std::string(kLimite - 13, 'a') + "</NFSe>";
    ASSERT_EQ(xml.size(), kLimite);
    EXPECT_EQ(abrirArquivoDistribuido(gzipBase64(xml), kLimite), xml);
}

struct CasoRecusado {
    std::string nome;
    std::string base64;
};

class ArquivoRecusadoTest : public ::testing::TestWithParam<CasoRecusado> {};

TEST_P(ArquivoRecusadoTest, IsRefusedWithoutInflatingPastTheLimit) {
    EXPECT_THROW(abrirArquivoDistribuido(GetParam().base64, kLimite), CodificacaoException);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ArquivoRecusadoTest,
    ::testing::Values(CasoRecusado{"base64Invalido", "isto não é base64!"},
                      CasoRecusado{"naoGzip", codificarBase64("isto não é gzip")},
                      // A bomb that says what it is: refused by its declared size.
                      CasoRecusado{"bombaDeclarada", gzipBase64(std::string(kLimite + 1, '0'))},
                      // A bomb that lies about its size: inflating stops at the limit.
                      CasoRecusado{"bombaQueMente", codificarBase64(comTamanhoDeclarado(
                                                        comprimirGzip(std::string(4 * kLimite, '0')), 100))},
                      // Longer than any gzip of a document within the limit: refused before decoding.
                      CasoRecusado{"textoLongoDemais", std::string(2 * kLimite, 'A')}),
    [](const auto& info) { return info.param.nome; });

}  // namespace
}  // namespace quenora
