/*
 * Reads a path parameter as a 64-bit integer, or throws.
 */
#include "app/routes/contexto_rota.h"

#include <QRegularExpression>

#include <stdexcept>

namespace quenora {

std::int64_t ContextoRota::parametroInteiro(const QString& nomeParametro) const {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    const QString valor = parametros.value(nomeParametro).toString();
    bool ok = false;
    const qlonglong numero = valor.toLongLong(&ok);
    // The pattern refuses signs, as in "-7", and a missing parameter, which reads as empty; ok
    // refuses values too large for 64 bits.
    if (!decimal.match(valor).hasMatch() || !ok) {
        throw std::invalid_argument("Parâmetro de rota não inteiro: " + nomeParametro.toStdString() + "=" +
                                    valor.toStdString());
    }
    return numero;
}

}  // namespace quenora
