#pragma once

#include <string_view>

#include "services/fiscal/dps_builder.h"

namespace quenora {

// DpsDados written as a JSON object with the field names of the type. ValidationException in
// Portuguese, naming the member, for malformed JSON, a missing member or one of the wrong type.
// Without idDps, the Id the issuing pipeline would compute from the same data.
DpsDados lerDpsDadosJson(std::string_view texto);

}  // namespace quenora
