/*
 * Chooses the mask by counting the characters left after clean-up, trying CPF before CNPJ.
 */
#include "core/formatters/documento_formatter.h"

#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/cpf_validator.h"

namespace quenora {

std::string DocumentoFormatter::format(std::string_view documento) {
    const auto digitos = texto::extrairDigitos(documento);
    if (digitos.size() == 11) {
        return CpfValidator::format(digitos);
    }
    // A CNPJ may carry letters in its first twelve characters.
    const auto cnpj = CnpjValidator::sanitize(documento);
    // The size test comes first so that substr(12), the last two characters, is in range; those
    // two must be digits.
    if (cnpj.size() == 14 && texto::somenteDigitos(cnpj.substr(12))) {
        return CnpjValidator::format(cnpj);
    }
    return std::string(documento);
}

}  // namespace quenora
