/*
 * Checks that dobrarParaBusca reduces text to lower case without accents, so that differently
 * written forms of a word become the same string.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/utils/texto.h"

namespace quenora::texto {
namespace {

TEST(DobrarParaBuscaTest, TiraCaixaEAcentosDasLetrasLatinas) {
    const std::pair<std::string, std::string> casos[] = {
        {"Comércio Exemplo Ltda", "comercio exemplo ltda"},
        {"COMÉRCIO", "comercio"},
        {"ÀÁÂÃÄÅ àáâãäå Ç ç Ñ ñ", "aaaaaa aaaaaa c c n n"},
        {"ÈÉÊË ÌÍÎÏ ÒÓÔÕÖØ ÙÚÛÜ Ý ÿ", "eeee iiii oooooo uuuu y y"},
        {"Æ æ ß Œ", "ae ae ss oe"},
        {"Come\u0301rcio", "comercio"},                          // accent as a combining mark
        {"100% a_b × ÷ €", "100% a_b × ÷ €"},                    // no letters to fold
        {std::string("x\xC3(y", 4), std::string("x\xC3(y", 4)},  // malformed bytes kept
    };
    for (const auto& [entrada, esperado] : casos) {
        // The result may differ in length from the input: "ß" becomes "ss", and a combining accent
        // disappears, while symbols and malformed bytes come back unchanged.
        EXPECT_EQ(dobrarParaBusca(entrada), esperado) << entrada;
    }
}

}  // namespace
}  // namespace quenora::texto
