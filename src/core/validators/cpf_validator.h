#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// CPF: 11 digits, two check digits (modulo 11). Masked input is accepted everywhere.
class CpfValidator {
  public:
    static bool isValid(std::string_view cpf);
    // ddd.ddd.ddd-dd when exactly 11 digits remain, else the input unchanged.
    static std::string format(std::string_view cpf);
    static std::optional<std::string> validate(std::optional<std::string_view> valor);

  private:
    // Weights run down from `primeiroPeso` to 2 over the first digits of `digitos`.
    static int _checkDigit(std::string_view digitos, int primeiroPeso);
};

}  // namespace quenora
