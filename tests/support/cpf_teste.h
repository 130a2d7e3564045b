#pragma once

#include <string>

namespace quenora::teste {

// A CPF with its two check digits computed for the nine digits given: fixtures of any size, now
// that the repositories refuse a wrong one.
inline std::string cpfValido(const std::string& noveDigitos) {
    std::string cpf = noveDigitos;
    for (int primeiroPeso : {10, 11}) {
        int soma = 0;
        for (std::size_t i = 0; i < cpf.size(); ++i) {
            soma += (cpf[i] - '0') * (primeiroPeso - static_cast<int>(i));
        }
        cpf.push_back(static_cast<char>('0' + (soma % 11 < 2 ? 0 : 11 - soma % 11)));
    }
    return cpf;
}

}  // namespace quenora::teste
