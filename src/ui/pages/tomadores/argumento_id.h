#pragma once

#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace quenora {

// The id of the catalogue forms' route argument {"id": n}: an integer (QML numbers arrive as
// doubles; an integral one is an id); none for a new entry or any other kind of value.
inline std::optional<std::int64_t> idDoArgumento(const QVariantMap& argumentos) {
    const QVariant id = argumentos.value(QStringLiteral("id"));
    switch (id.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return id.toLongLong();
        case QMetaType::Double: {
            const double valor = id.toDouble();
            if (valor == static_cast<double>(static_cast<std::int64_t>(valor))) {
                return static_cast<std::int64_t>(valor);
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace quenora
