#pragma once

namespace quenora {

// The issuing screen's QML types, in the module `modulo`.
void registrarTiposEmissao(const char* modulo);

}  // namespace quenora
