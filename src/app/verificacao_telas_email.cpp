/*
 * Captures the e-mail screens in order: two scroll positions of the configuration page, then the
 * e-mail card of note 1.
 */
#include "app/aplicacao.h"
#include "app/routes/app_routes.h"
#include "app/routes/navegador.h"
#include "app/verificacao_telas.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"

namespace quenora {

bool VerificacaoTelas::percorrerEmail() {
    constexpr int kCargaMs = 700;
    bool ok = abrirConfiguracao({});
    aguardar(kCargaMs);
    rolarAte(QStringLiteral("cartaoEmail"));
    // concluir stands before && so this step still runs after an earlier failure.
    ok = concluir(QStringLiteral("configuracao_email")) && ok;
    rolarAte(QStringLiteral("corpoModelo"));
    ok = concluir(QStringLiteral("configuracao_email_modelos")) && ok;

    Navegador& navegador = *_aplicacao.navegador();
    // If either route does not open, the last capture is skipped and ok keeps the earlier result.
    if (!navegador.substituirTudo(AppRoutes::notas) || !abrirDetalheDeNota(1)) {
        return ok;
    }
    aguardar(kCargaMs);
    rolarAte(QStringLiteral("cartaoEmail"), QStringLiteral("cartoesNota"));
    return concluir(QStringLiteral("nota_detalhe_email")) && ok;
}

}  // namespace quenora
