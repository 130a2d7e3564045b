#pragma once

#include <string_view>

#include "services/emissao/emissao_service.h"

namespace quenora {

// An EmissaoInput written as a JSON object with the field names of the type, each in its own
// JSON type (cents and ids as integers, texts as strings). BusinessException in Portuguese for
// text that is not such an object, a field of the wrong type or an unknown field.
EmissaoInput lerEmissaoInputJson(std::string_view texto);

}  // namespace quenora
