#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenora {

// CNPJ: 14 digits, two check digits (modulo 11). Masked input is accepted everywhere.
class CnpjValidator {
  public:
    static std::string sanitize(std::string_view cnpj);
    static bool isValid(std::string_view cnpj);
    // dd.ddd.ddd/dddd-dd when exactly 14 digits remain, else the input unchanged.
    static std::string format(std::string_view cnpj);
    static std::optional<std::string> validate(std::optional<std::string_view> valor);

  private:
    static int _checkDigit(std::string_view digitos, std::span<const int> pesos);
};

}  // namespace quenora
