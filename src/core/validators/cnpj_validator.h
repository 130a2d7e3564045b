#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenora {

// CNPJ: 12 characters in [0-9A-Z] (letters only in CNPJs registered from July 2026) and two
// numeric check digits (modulo 11 over each character's ASCII code - 48). Masked input is
// accepted everywhere.
class CnpjValidator {
  public:
    // Digits and upper-cased ASCII letters only: the mask and anything else removed.
    static std::string sanitize(std::string_view cnpj);
    static bool isValid(std::string_view cnpj);
    // Whether the (valid or not) CNPJ carries a letter; the national layout still has [0-9]{14}.
    static bool ehAlfanumerico(std::string_view cnpj);
    // XX.XXX.XXX/XXXX-XX when exactly 14 characters remain, else the input unchanged.
    static std::string format(std::string_view cnpj);
    static std::optional<std::string> validate(std::optional<std::string_view> valor);

  private:
    static int _checkDigit(std::string_view caracteres, std::span<const int> pesos);
};

}  // namespace quenora
