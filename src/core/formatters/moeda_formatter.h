#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenora {

// Money in integer centavos, shown in the Brazilian form.
class MoedaFormatter {
  public:
    // "R$", a no-break space (U+00A0), then "#.##0,00"; negative amounts lead with "-".
    static std::string format(std::int64_t centavos);
    // "#.##0,00" without the currency sign.
    static std::string formatSemSimbolo(std::int64_t centavos);
    // Reads "1.234,56", "R$ 10,5" or the XML form "1234.56" as centavos; blank or digit-less text
    // reads 0. Throws std::out_of_range when the digits do not fit a 64-bit integer.
    static std::int64_t parse(std::string_view texto);
};

}  // namespace quenora
