#pragma once

#include <QObject>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/configuracao": the page's controller, also as the company form the
// selector consults, and the services it uses when start-up did not register them.
struct ConfiguracaoBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);

    // The page's controller as its view holds it: when the view lets it go, the object is
    // released only at the next turn of the event loop, after the view's items are gone (the
    // bindings of items being torn down never see it vanish).
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
