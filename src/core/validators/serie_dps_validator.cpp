/*
 * Accepts a trimmed series number, answering none, and gives one fixed message for any failure.
 */
#include "core/validators/serie_dps_validator.h"

#include "core/utils/texto.h"

namespace quenora {

std::optional<std::string> SerieDpsValidator::validate(std::optional<std::string_view> valor) {
    const auto serie = texto::aparar(valor.value_or(""));
    // Five digits cap the number at 99999, so the sum fits an int; "00000" gives 0 and is refused
    // below.
    if (!serie.empty() && serie.size() <= 5 && texto::somenteDigitos(serie)) {
        int numero = 0;
        for (char c : serie) {
            numero = numero * 10 + (c - '0');
        }
        if (numero > 0 && numero < 50000) {
            return std::nullopt;
        }
    }
    return "Use uma série entre 1 e 49999";
}

}  // namespace quenora
