#pragma once

namespace quenora {

// The notes list's and the note detail's QML types, in the module `modulo`.
void registrarTiposNotas(const char* modulo);

}  // namespace quenora
