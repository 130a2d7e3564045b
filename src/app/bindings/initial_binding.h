#pragma once

#include "app/plataforma/plugins_plataforma.h"
#include "app/registro_servicos.h"

namespace quenora {

// The start-up registrations, run once before the first page is built.
struct InitialBinding {
    static void dependencies(RegistroServicos& registro, const PluginsPlataforma& plugins);
};

}  // namespace quenora
