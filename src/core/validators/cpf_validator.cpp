/*
 * Validates and formats CPFs after dropping everything but the digits. isValid computes the two
 * check digits in sequence, the second depending on the first, and compares them with the end of
 * the number.
 */
#include "core/validators/cpf_validator.h"

#include <algorithm>

#include "core/utils/texto.h"

namespace quenora {

int CpfValidator::_checkDigit(std::string_view digitos, int primeiroPeso) {
    int soma = 0;
    // `primeiroPeso` sets the length too: 10 reads nine digits, 11 reads ten.
    for (int i = 0; i < primeiroPeso - 1; ++i) {
        soma += (digitos[static_cast<std::size_t>(i)] - '0') * (primeiroPeso - i);
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool CpfValidator::isValid(std::string_view cpf) {
    const auto digitos = texto::extrairDigitos(cpf);
    if (digitos.size() != 11) {
        return false;
    }
    // A repeated digit always satisfies the arithmetic: eleven ones sum to 54, then 65, both
    // leaving 10 and giving 1.
    if (std::all_of(digitos.begin(), digitos.end(), [&](char c) { return c == digitos.front(); })) {
        return false;
    }
    const int d1 = _checkDigit(digitos, 10);
    // The computed first digit is used here, so the result does not depend on a mistyped one.
    const std::string comPrimeiro = digitos.substr(0, 9) + std::to_string(d1);
    const int d2 = _checkDigit(comPrimeiro, 11);
    return digitos.ends_with(std::to_string(d1) + std::to_string(d2));
}

std::string CpfValidator::format(std::string_view cpf) {
    const auto d = texto::extrairDigitos(cpf);
    if (d.size() != 11) {
        return std::string(cpf);
    }
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
}

std::optional<std::string> CpfValidator::validate(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "CPF é obrigatório";
    }
    if (!isValid(*valor)) {
        return "CPF inválido";
    }
    return std::nullopt;
}

}  // namespace quenora
