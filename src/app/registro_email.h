#pragma once

#include "app/registro_servicos.h"

namespace quenora {

// Registers the e-mail service (settings, outbox, sending) when nothing registered it yet:
// over the application's database, the host's secure store and the notes' file store.
void registrarServicoEmail(RegistroServicos& registro);

}  // namespace quenora
