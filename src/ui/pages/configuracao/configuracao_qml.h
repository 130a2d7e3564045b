#pragma once

namespace quenora {

// The configuration screen's QML types, in the module `modulo`.
void registrarTiposConfiguracao(const char* modulo);

}  // namespace quenora
