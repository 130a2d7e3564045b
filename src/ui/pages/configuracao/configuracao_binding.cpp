#include "ui/pages/configuracao/configuracao_binding.h"

namespace quenora {

// Nothing page-scoped yet: the services this page uses were registered at start-up.
void ConfiguracaoBinding::dependencies(RegistroServicos& /*registro*/, const ContextoRota& /*rota*/) {}

}  // namespace quenora
