#pragma once

#include <QObject>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/exportacao": the export service and its repositories, living while the
// route is open, and the page's controller.
struct ExportacaoBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);

    // The page's controller as its view holds it (released on the next turn of the event loop).
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
