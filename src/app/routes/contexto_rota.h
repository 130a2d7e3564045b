#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

#include "app/registro_servicos.h"

namespace quenora {

// What a binding and a page know about the route being opened.
struct ContextoRota {
    RegistroServicos::PaginaId pagina = 0;
    QString nome;            // the route name, e.g. "/notas/:id"
    QString caminho;         // the path opened, e.g. "/notas/7"
    QVariantMap parametros;  // path parameters, e.g. {"id": "7"}
    QVariantMap argumentos;  // navigation arguments, e.g. {"empresaId": 3}

    // A path parameter that must be a decimal integer; anything else is a programming error
    // (std::invalid_argument): the application builds such paths only with AppRoutes.
    std::int64_t parametroInteiro(const QString& nome) const;
};

}  // namespace quenora
