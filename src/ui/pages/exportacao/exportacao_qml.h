#pragma once

namespace quenora {

// The export screen's QML types and the date picker's logic, in the module `modulo`.
void registrarTiposExportacao(const char* modulo);

}  // namespace quenora
