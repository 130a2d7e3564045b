/*
 * Declares the function that fills the registry for the customer form's route.
 */
#pragma once

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/tomadores/form".
struct TomadorFormBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);
};

}  // namespace quenora
