/*
 * Pins down the fixed-point arithmetic behind an invoice's ISS withholding and net value. Amounts
 * are whole centavos and rates are scaled by 100, so 500 means 5,00 % and a product is divided by
 * 10000. The calculator tests cover rounding, very large products, rate parsing and the argument
 * named by each refusal; the last test checks discounts and federal withholdings with sums written
 * out in full.
 */
#include "services/fiscal/iss_retention_calculator.h"
#include "services/fiscal/valores_nota.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/utils/argumento_invalido_error.h"

namespace quenora {
namespace {

TEST(IssRetentionCalculatorTest, ArredondaMeioCentavoParaCima) {
    struct Caso {
        std::int64_t aliquota, base, bruto, retido, liquido;
    };
    // Half up on integers: 250 × 12345 = 3086250, plus 5000 and divided by 10000, gives 309. The
    // net value comes off the gross value, not the base: 50000 - 200 = 49800.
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
    // The product 999 × maximo does not fit in 64 bits, and a double could not hold this result to
    // the unit.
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

// The first calls have several bad arguments at once, so the name returned shows the order of the
// checks: base, rate, gross value, then the withheld amount, here 5000 against a gross value of
// 4999.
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
    // A separator needs digits on both sides, at most two after it, and the scaled value must lie
    // in 1 to 999; 10 would scale to 1000. The error carries the text exactly as given.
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

namespace quenora {
namespace {

// The net value the customer pays: service less both discounts, the ISS withheld and every
// federal withholding; PIS/COFINS on the service less the unconditional discount, and only
// counted when withheld.
TEST(ValoresNotaTest, LiquidoDescontaDescontosERetencoes) {
    TributacaoNota t;
    t.descontoIncondicionadoCentavos = 10000;
    t.descontoCondicionadoCentavos = 5;
    t.cstPisCofins = "01";
    t.aliquotaPisEscalada = 65;      // 0,65 % of 1.400,00 = 9,10
    t.aliquotaCofinsEscalada = 300;  // 3,00 % of 1.400,00 = 42,00
    t.retencaoCpCentavos = 1;
    t.retencaoIrrfCentavos = 2100;
    t.retencaoCsllCentavos = 1400;
    EXPECT_EQ(calcularValoresNota(150000, 3750, t),
              (ValoresNota{140000, 910, 4200, 3501, 150000 - 10000 - 5 - 3750 - 3501}));
    t.pisCofinsRetido = true;
    EXPECT_EQ(calcularValoresNota(150000, 0, t).valorLiquidoCentavos, 150000 - 10005 - 3501 - 910 - 4200);
    // Half a centavo rounds up: 0,65 % of 0,77 = 0,005005.
    t.descontoIncondicionadoCentavos.reset();
    // The conditional discount of 5 is still set and must not shrink the base: 72 × 65 = 4680
    // would round to 0.
    EXPECT_EQ(calcularValoresNota(77, 0, t).pisCentavos, 1);
    EXPECT_EQ(calcularValoresNota(150000, 0, TributacaoNota{}), (ValoresNota{0, 0, 0, 0, 150000}));
}

}  // namespace
}  // namespace quenora
