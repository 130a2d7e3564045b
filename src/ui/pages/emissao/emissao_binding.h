#pragma once

#include <QObject>

#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// Registrations of "/emissao": the repositories, the numbering and the issuing pipeline, and
// the page's controller, all page-scoped; the process-wide services come from start-up.
struct EmissaoBinding {
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);
    // The issuing pipeline alone (EmissaoService and what it needs), for pages that settle a
    // note's unconfirmed send.
    static void registrarEmissao(RegistroServicos& registro);

    // The page's controller as its view holds it.
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
