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
    if (digitos.size() == 14) {
        return CnpjValidator::format(digitos);
    }
    return std::string(documento);
}

}  // namespace quenora
