/*
 * Computes the ISS withheld from a payment and reads the rate a user types, both in integers so
 * that no floating-point error enters. A rate has the same scaled form in both methods, so the
 * result of parsing can go straight into the calculation. Arguments are checked before any
 * arithmetic, and a failure throws without a partial result.
 */
#include "services/fiscal/iss_retention_calculator.h"

#include <string>

#include "core/utils/argumento_invalido_error.h"
#include "core/utils/texto.h"

namespace quenora {

IssRetentionPreview IssRetentionCalculator::calcular(std::int64_t aliquotaEscalada, std::int64_t baseCentavos,
                                                     std::int64_t valorBrutoCentavos) {
    // With base and rate both positive, the quotient and remainder below are not negative, and
    // adding 5000 before dividing rounds half up.
    if (baseCentavos < 1) {
        throw ArgumentoInvalidoError("baseCentavos", "deve ser maior que zero", std::to_string(baseCentavos));
    }
    if (aliquotaEscalada < kAliquotaMinima || aliquotaEscalada > kAliquotaMaxima) {
        throw ArgumentoInvalidoError("aliquotaEscalada", "deve estar entre 1 e 999",
                                     std::to_string(aliquotaEscalada));
    }
    if (valorBrutoCentavos < 1) {
        throw ArgumentoInvalidoError("valorBrutoCentavos", "deve ser maior que zero",
                                     std::to_string(valorBrutoCentavos));
    }
    // (base × rate + 5000) / 10000 without forming the product, which may not fit in 64 bits:
    // with base = q × 10000 + r it equals q × rate + (r × rate + 5000) / 10000, exactly.
    const std::int64_t q = baseCentavos / 10000;
    const std::int64_t r = baseCentavos % 10000;
    // For base 123456 and rate 250, q is 12 and r is 3456: 12 × 250 = 3000, plus (864000 + 5000) /
    // 10000 = 86, gives 3086 centavos.
    const std::int64_t retido = q * aliquotaEscalada + (r * aliquotaEscalada + 5000) / 10000;
    // The base is a separate argument and may exceed the gross value, so this can happen even with
    // a valid rate. Equality passes and leaves a net value of zero.
    if (retido > valorBrutoCentavos) {
        throw ArgumentoInvalidoError("issRetidoCentavos", "ISS retido maior que o valor bruto",
                                     std::to_string(retido));
    }
    return {retido, valorBrutoCentavos - retido};
}

std::int64_t IssRetentionCalculator::parseAliquotaEscalada(std::string_view texto) {
    const auto t = texto::aparar(texto);
    // ^(\d)(?:[,.](\d{1,2}))?$
    const bool casa = (t.size() == 1 && texto::ehDigito(t[0])) ||
                      ((t.size() == 3 || t.size() == 4) && texto::ehDigito(t[0]) &&
                       (t[1] == ',' || t[1] == '.') && texto::somenteDigitos(t.substr(2)));
    if (casa) {
        // The first decimal weighs ten and a missing second one counts as zero: "2,5" gives 200 +
        // 50 + 0 = 250, while "2,05" gives 205.
        const std::int64_t inteiro = t[0] - '0';
        const std::int64_t decimos = t.size() > 2 ? t[2] - '0' : 0;
        const std::int64_t centesimos = t.size() > 3 ? t[3] - '0' : 0;
        const std::int64_t valor = inteiro * 100 + decimos * 10 + centesimos;
        // "0" and "0,00" have the right form but fall below the minimum, so they reach the same
        // error as malformed text.
        if (valor >= kAliquotaMinima && valor <= kAliquotaMaxima) {
            return valor;
        }
    }
    throw ArgumentoInvalidoError("texto", "alíquota inválida", std::string(texto));
}

}  // namespace quenora
