#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// Required-field checks of the forms and of the DPS: any text, CEP, IBGE code, e-mail.
class ObrigatorioValidator {
  public:
    // "<rotulo> é obrigatório" when the value is blank.
    static std::optional<std::string> validate(std::optional<std::string_view> valor,
                                               std::string_view rotulo);
    static std::optional<std::string> validateCep(std::string_view valor);
    static std::optional<std::string> validateCodigoIbge(std::optional<std::string_view> valor);
    static std::optional<std::string> validateEmail(std::optional<std::string_view> valor);

    // ^[\w.+-]+@[\w-]+\.[\w.-]+$ (ASCII only, matched on the untrimmed text).
    static bool emailTemFormatoValido(std::string_view email);
};

}  // namespace quenora
