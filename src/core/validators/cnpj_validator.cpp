#include "core/validators/cnpj_validator.h"

#include <algorithm>
#include <array>

#include "core/utils/texto.h"

namespace quenora {

std::string CnpjValidator::sanitize(std::string_view cnpj) {
    return texto::extrairDigitos(cnpj);
}

int CnpjValidator::_checkDigit(std::string_view digitos, std::span<const int> pesos) {
    int soma = 0;
    for (std::size_t i = 0; i < pesos.size(); ++i) {
        soma += (digitos[i] - '0') * pesos[i];
    }
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

bool CnpjValidator::isValid(std::string_view cnpj) {
    const auto digitos = sanitize(cnpj);
    if (digitos.size() != 14) {
        return false;
    }
    if (std::all_of(digitos.begin(), digitos.end(), [&](char c) { return c == digitos.front(); })) {
        return false;
    }
    static constexpr std::array pesos1{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array pesos2{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    const int d1 = _checkDigit(digitos, pesos1);
    const int d2 = _checkDigit(digitos, pesos2);
    return digitos.ends_with(std::to_string(d1) + std::to_string(d2));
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
