#pragma once

namespace quenora {

// The customer and service screens' QML types, in the module `modulo`.
void registrarTiposCatalogo(const char* modulo);

}  // namespace quenora
