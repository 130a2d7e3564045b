/*
 * Registers the factories that assemble the summary page's controller and what it depends on. The
 * repository and the summary service share one AppDatabase, and the controller's factory fetches
 * both from the registry when it runs, so their registrations must exist by then.
 */
#include "ui/pages/resumo/resumo_binding.h"

#include "app/qobject_compartilhado.h"
#include "app/routes/route_observer.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "platform/configuracoes.h"
#include "platform/relogio.h"
#include "platform/save_file_dialog.h"
#include "services/arquivos/relatorio_mes_pdf_builder.h"
#include "services/resumo/resumo_service.h"
#include "ui/pages/resumo/resumo_controller.h"

namespace quenora {

void ResumoBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    // Start-up registers it for the whole process; this one serves a registry without it.
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registro.lazyPut<ResumoService>(
        [db] {
            return std::make_shared<ResumoService>(db, TetosSimples::carregar(configuracoes::pastaAssets()));
        },
        false);
    // The page is copied because the factory may run after rota is gone. The registry is captured
    // by reference and has to outlive the factory.
    const auto pagina = rota.pagina;
    registro.lazyPut<ResumoController>(
        [&registro, pagina] {
            ResumoController::Servicos servicos;
            servicos.empresas = registro.find<EmpresaRepo>();
            servicos.resumo = registro.find<ResumoService>();
            servicos.pdf = std::make_shared<const RelatorioMesPdfBuilder>();
            // The dialog and the route observer are optional: without the first, gerarRelatorio
            // answers with a message; without the second, onInit skips the route subscription.
            servicos.dialogo = registro.encontrarSeRegistrado<SaveFileDialog>();
            servicos.relogio = Relogio::sistema();
            servicos.observador = registro.encontrarSeRegistrado<RouteObserver>();
            servicos.pagina = pagina;
            return criarQObjectCompartilhado<ResumoController>(std::move(servicos));
        },
        false);
}

std::shared_ptr<QObject> ResumoBinding::controlador(RegistroServicos& registro) {
    return registro.find<ResumoController>();
}

}  // namespace quenora
