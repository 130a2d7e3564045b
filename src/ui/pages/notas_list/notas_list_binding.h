/*
 * Declares the two static entry points that register the notes list page's services and then fetch
 * its controller.
 */
#pragma once

#include <QObject>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/notas".
struct NotasListBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
