#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// NBS code of a service: nine digits, written without dots.
class NbsValidator {
  public:
    static bool temFormatoValido(std::string_view codigo);
    static std::optional<std::string> validate(std::optional<std::string_view> valor);
};

// National taxation code (cTribNac): item, sub-item and detail, six digits.
class CTribNacValidator {
  public:
    static bool isValid(std::string_view codigo);
    static std::optional<std::string> validate(std::optional<std::string_view> valor);
};

}  // namespace quenora
