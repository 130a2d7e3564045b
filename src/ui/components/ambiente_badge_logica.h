#pragma once

#include <QString>

namespace quenora {

// What AmbienteBadge shows for an environment code.
struct AmbienteBadgeInfo {
    enum class Cores { neutro, secundario, erro };

    QString texto;   // "Produção", "Homologação", "Desconhecido"
    QString rotulo;  // "Ambiente: " + texto
    QString icone;   // Material Icons glyph name
    Cores cores = Cores::erro;

    static AmbienteBadgeInfo de(int ambiente);
};

}  // namespace quenora
