#pragma once

#include <QObject>

#include <cstdint>
#include <memory>

#include "app/registro_servicos.h"
#include "app/routes/contexto_rota.h"

namespace quenora {

// The note a "/notas/:id" page shows, read from the path when the route opens.
struct NotaDetalheArgumentos {
    std::int64_t notaId = 0;
};

// Registrations of "/notas/:id".
struct NotaDetalheBinding {
    // Throws std::invalid_argument when `id` is not a decimal integer.
    static void dependencies(RegistroServicos& registro, const ContextoRota& rota);
    static std::shared_ptr<QObject> controlador(RegistroServicos& registro);
};

}  // namespace quenora
