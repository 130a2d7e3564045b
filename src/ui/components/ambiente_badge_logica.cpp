/*
 * Builds the badge's text, label, icon and colour role from an environment code, with the name
 * coming from `SeletorEmpresaTextos`.
 */
#include "ui/components/ambiente_badge_logica.h"

#include "ui/components/seletor_empresa_textos.h"

namespace quenora {

AmbienteBadgeInfo AmbienteBadgeInfo::de(int ambiente) {
    AmbienteBadgeInfo info;
    info.texto = SeletorEmpresaTextos::nomeAmbiente(ambiente);
    info.rotulo = QStringLiteral("Ambiente: ") + info.texto;
    switch (ambiente) {
        case 1:
            info.icone = QStringLiteral("verified");
            info.cores = Cores::neutro;
            break;
        case 2:
            info.icone = QStringLiteral("science");
            info.cores = Cores::secundario;
            break;
        // Codes other than 1 and 2, such as 0 or 3, look like errors, never like a known
        // environment.
        default:
            info.icone = QStringLiteral("error");
            info.cores = Cores::erro;
            break;
    }
    return info;
}

}  // namespace quenora
