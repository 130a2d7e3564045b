#include <gtest/gtest.h>

#include "platform/memory_secret_store.h"
#include "services/certificados/secure_storage_service.h"

namespace quenora {
namespace {

std::string texto(const std::optional<Segredo>& valor) {
    return valor ? std::string(valor->texto()) : "<ausente>";
}

class SecureStorageServiceTest : public ::testing::Test {
  protected:
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    SecureStorageService servico{store};
};

// Base64 vectors written by hand: one per padding length, and bytes that are not text.
TEST_F(SecureStorageServiceTest, guardaOArquivoEmBase64EASenhaComoDigitada) {
    struct Caso {
        std::vector<std::uint8_t> bytes;
        std::string base64;
    };
    const std::vector<Caso> casos = {
        {{}, ""},
        {{0x00}, "AA=="},
        {{0x00, 0xFF}, "AP8="},
        {{0x00, 0xFF, 0x10}, "AP8Q"},
        {{0x30, 0x82, 0x04, 0xD2, 0xFB, 0xEF}, "MIIE0vvv"},
    };
    for (const auto& caso : casos) {
        servico.salvarCertificado(caso.bytes, "s3nh@ çã", "empresa_3");
        EXPECT_EQ(texto(store->ler("cert_a1_bytes_empresa_3")), caso.base64);
        EXPECT_EQ(texto(store->ler("cert_a1_senha_empresa_3")), "s3nh@ çã");
        const auto lidos = servico.lerCertificadoBytes("empresa_3");
        ASSERT_TRUE(lidos.has_value());
        EXPECT_EQ(std::vector<std::uint8_t>(lidos->bytes().begin(), lidos->bytes().end()), caso.bytes);
        EXPECT_EQ(texto(servico.lerSenha("empresa_3")), "s3nh@ çã");
    }
}

TEST_F(SecureStorageServiceTest, entradasAusentesSaoNenhumaERemoverApagaAsDuas) {
    EXPECT_FALSE(servico.lerCertificadoBytes("empresa_7").has_value());
    EXPECT_FALSE(servico.lerSenha("empresa_7").has_value());

    const std::vector<std::uint8_t> arquivo = {1, 2, 3};
    servico.salvarCertificado(arquivo, "a", "empresa_7");
    servico.salvarCertificado(arquivo, "b", "empresa_8");
    servico.removerCertificado("empresa_7");
    EXPECT_FALSE(store->ler("cert_a1_bytes_empresa_7").has_value());
    EXPECT_FALSE(store->ler("cert_a1_senha_empresa_7").has_value());
    EXPECT_EQ(texto(servico.lerSenha("empresa_8")), "b");
}

TEST_F(SecureStorageServiceTest, contadorDeDpsEmDecimalEOQueNaoENumeroLeComoNenhum) {
    servico.salvarNumeroDps("11222333000181_00001_2", 57);
    EXPECT_EQ(texto(store->ler("numero_dps_11222333000181_00001_2")), "57");
    EXPECT_EQ(servico.lerNumeroDps("11222333000181_00001_2"), 57);

    EXPECT_FALSE(servico.lerNumeroDps("nenhum").has_value());
    for (const char* valor : {"abc", "", "12abc", " 12", "1.5", "99999999999999999999"}) {
        store->gravar("numero_dps_k", valor);
        EXPECT_FALSE(servico.lerNumeroDps("k").has_value()) << valor;
    }
}

}  // namespace
}  // namespace quenora
