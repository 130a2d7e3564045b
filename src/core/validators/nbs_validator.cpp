/*
 * Checks the form of two numeric service codes, nine digits for NBS and six for cTribNac. Both
 * classes share one exact-length test, and neither looks the code up in a table.
 */
#include "core/validators/nbs_validator.h"

#include "core/utils/texto.h"

namespace quenora {

namespace {

// ^\d{n}$ on the trimmed text.
bool temDigitosExatos(std::string_view codigo, std::size_t quantidade) {
    // Blanks around the code are tolerated but inner dots are not. The caller's text stays
    // untrimmed.
    const auto aparado = texto::aparar(codigo);
    return aparado.size() == quantidade && texto::somenteDigitos(aparado);
}

}  // namespace

bool NbsValidator::temFormatoValido(std::string_view codigo) {
    return temDigitosExatos(codigo, 9);
}

std::optional<std::string> NbsValidator::validate(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "Código NBS é obrigatório";
    }
    if (!temFormatoValido(*valor)) {
        return "Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)";
    }
    return std::nullopt;
}

bool CTribNacValidator::isValid(std::string_view codigo) {
    // Leading zeros count, because the code is compared as text: "010601" passes and "10601" does
    // not.
    return temDigitosExatos(codigo, 6);
}

std::optional<std::string> CTribNacValidator::validate(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "Código de tributação (cTribNac) é obrigatório";
    }
    if (!isValid(*valor)) {
        return "Código de tributação nacional deve conter 6 dígitos (ex.: 010601)";
    }
    return std::nullopt;
}

}  // namespace quenora
