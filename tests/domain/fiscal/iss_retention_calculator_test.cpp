#include "services/fiscal/iss_retention_calculator.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/utils/argumento_invalido_error.h"

namespace quenora {
namespace {

TEST(IssRetentionCalculatorTest, ArredondaMeioCentavoParaCima) {
    struct Caso {
        std::int64_t aliquota, base, bruto, retido, liquido;
    };
    const Caso casos[] = {
        {500, 100000, 100000, 5000, 95000},
        {250, 12345, 12345, 309, 12036},
        {5, 10, 10, 0, 10},     // 0,05 centavo
        {50, 100, 100, 1, 99},  // 0,5 centavo
        {999, 1, 1, 0, 1},
        {200, 10000, 50000, 200, 49800},  // base smaller than the gross value
    };
    for (const auto& c : casos) {
        EXPECT_EQ(IssRetentionCalculator::calcular(c.aliquota, c.base, c.bruto),
                  (IssRetentionPreview{c.retido, c.liquido}))
            << c.base << " a " << c.aliquota;
    }
}

TEST(IssRetentionCalculatorTest, ProdutoGrandeNaoTransborda) {
    constexpr auto maximo = std::numeric_limits<std::int64_t>::max();
    // floor((maximo × 999 + 5000) / 10000), in exact (arbitrary-precision) arithmetic.
    const auto preview = IssRetentionCalculator::calcular(999, maximo, maximo);
    EXPECT_EQ(preview.issRetidoCentavos, 921414866481792103);
    EXPECT_EQ(preview.valorLiquidoCentavos, maximo - 921414866481792103);
}

std::string argumentoDe(std::int64_t aliquota, std::int64_t base, std::int64_t bruto) {
    try {
        IssRetentionCalculator::calcular(aliquota, base, bruto);
    } catch (const ArgumentoInvalidoError& erro) {
        return erro.nome();
    }
    return "<nenhum>";
}

TEST(IssRetentionCalculatorTest, ErrosNomeiamOArgumentoNaOrdem) {
    EXPECT_EQ(argumentoDe(0, 0, 0), "baseCentavos");
    EXPECT_EQ(argumentoDe(0, 1, 0), "aliquotaEscalada");
    EXPECT_EQ(argumentoDe(1000, 1, 1), "aliquotaEscalada");
    EXPECT_EQ(argumentoDe(1, 1, 0), "valorBrutoCentavos");
    EXPECT_EQ(argumentoDe(500, 100000, 4999), "issRetidoCentavos");
    try {
        IssRetentionCalculator::calcular(500, 100000, 4999);
    } catch (const ArgumentoInvalidoError& erro) {
        EXPECT_EQ(erro.valor(), "5000");
    }
}

TEST(IssRetentionCalculatorTest, ParseAliquota) {
    struct Caso {
        const char* texto;
        std::int64_t valor;
    };
    for (const auto& c : {Caso{"5", 500}, Caso{"2,5", 250}, Caso{"2.01", 201}, Caso{"0,5", 50},
                          Caso{" 3,5 ", 350}, Caso{"9,99", 999}, Caso{"0.01", 1}}) {
        EXPECT_EQ(IssRetentionCalculator::parseAliquotaEscalada(c.texto), c.valor) << c.texto;
    }
    for (const char* texto : {"10", "10,00", "3,", "0", "0,00", ",5", "2,501", "a", "", "2;5", "2,5\n%"}) {
        try {
            IssRetentionCalculator::parseAliquotaEscalada(texto);
            ADD_FAILURE() << "aceitou " << texto;
        } catch (const ArgumentoInvalidoError& erro) {
            EXPECT_EQ(erro.nome(), "texto");
            EXPECT_EQ(erro.valor(), texto);
        }
    }
}

}  // namespace
}  // namespace quenora
