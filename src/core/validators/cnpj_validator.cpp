/*
 * Validates and formats CNPJs that may carry letters and a mask. Each public method first reduces
 * its input through sanitize, so masked and bare forms give the same answer. isValid then
 * recomputes both check digits with _checkDigit and compares them with the last two characters.
 */
#include "core/validators/cnpj_validator.h"

#include <algorithm>
#include <array>

#include "core/utils/texto.h"

namespace quenora {

namespace {

bool ehLetra(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char maiuscula(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string CnpjValidator::sanitize(std::string_view cnpj) {
    std::string resultado;
    resultado.reserve(cnpj.size());
    for (char c : cnpj) {
        // Works byte by byte: the bytes of an accented letter match neither test, so the letter
        // vanishes and the length comes out short.
        if (texto::ehDigito(c) || ehLetra(c)) {
            resultado.push_back(maiuscula(c));
        }
    }
    return resultado;
}

int CnpjValidator::_checkDigit(std::string_view caracteres, std::span<const int> pesos) {
    int soma = 0;
    // The number of weights decides how many characters are read, so `caracteres` must be at least
    // that long. Letters count from 17 (A) to 42 (Z).
    for (std::size_t i = 0; i < pesos.size(); ++i) {
        soma += (caracteres[i] - '0') * pesos[i];
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0. A
    // sum of 102 leaves 3 and gives 8.
    return resto < 2 ? 0 : 11 - resto;
}

bool CnpjValidator::isValid(std::string_view cnpj) {
    const auto c = sanitize(cnpj);
    if (c.size() != 14 || !texto::ehDigito(c[12]) || !texto::ehDigito(c[13])) {
        return false;
    }
    // Fourteen zeros would otherwise pass, since a sum of 0 yields check digits 00.
    if (std::all_of(c.begin(), c.end(), [&](char x) { return x == c.front(); })) {
        return false;
    }
    static constexpr std::array pesos1{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array pesos2{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const int d1 = _checkDigit(c, pesos1);
    // Thirteen weights take in the typed first check digit; if that one is wrong, the comparison
    // with d1 fails anyway.
    const int d2 = _checkDigit(c, pesos2);
    return c.ends_with(std::to_string(d1) + std::to_string(d2));
}

bool CnpjValidator::ehAlfanumerico(std::string_view cnpj) {
    const auto c = sanitize(cnpj);
    return std::any_of(c.begin(), c.end(), ehLetra);
}

std::string CnpjValidator::format(std::string_view cnpj) {
    const auto d = sanitize(cnpj);
    if (d.size() != 14) {
        return std::string(cnpj);
    }
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" +
           d.substr(12, 2);
}

std::optional<std::string> CnpjValidator::validate(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "CNPJ é obrigatório";
    }
    if (!isValid(*valor)) {
        return "CNPJ inválido";
    }
    return std::nullopt;
}

}  // namespace quenora
