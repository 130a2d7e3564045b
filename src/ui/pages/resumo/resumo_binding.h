#pragma once

#include <QObject>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/resumo": the summary service, the report's PDF builder and the page's
// controller, living while the route is open.
struct ResumoBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);

    // The page's controller as its view holds it (released on the next turn of the event loop).
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
