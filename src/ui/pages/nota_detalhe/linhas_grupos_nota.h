#pragma once

#include <string>
#include <utility>
#include <vector>

#include "data/db/rows.h"

namespace quenora::linhas_grupos_nota {

using Linhas = std::vector<std::pair<std::string, std::string>>;

// The note's taxation beyond the ISS (kind, discounts, federal withholdings) and its
// substitution reason, as label/value rows; nothing for a plain note.
void acrescentarTributacao(Linhas& linhas, const Nota& nota);

// A customer abroad: NIF or the reason for none, the country and the foreign address.
void acrescentarTomadorExterior(Linhas& linhas, const Tomadore& tomador);

}  // namespace quenora::linhas_grupos_nota
