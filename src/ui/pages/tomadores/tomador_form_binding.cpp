/*
 * Wires the customer form page: repositories, the CNPJ lookup, the official tables and the
 * controller that uses them. dependencies() registers a factory for each, and controlador() then
 * asks for the controller, whose factory pulls in the rest. The database must already be
 * registered, because it is looked up at once rather than inside a factory.
 */
#include "ui/pages/tomadores/tomador_form_binding.h"

#include "app/qobject_compartilhado.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/configuracoes.h"
#include "services/cnpj/cnpj_ws_client.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "ui/pages/tomadores/argumento_id.h"
#include "ui/pages/tomadores/tomador_form_controller.h"

namespace quenora {

void TomadorFormBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<TomadorRepo>([db] { return std::make_shared<TomadorRepo>(db); }, false);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    // The client reads its settings (address, extra CA file) when the page first needs it.
    registro.lazyPut<CnpjWsClient>([] { return std::make_shared<CnpjWsClient>(); }, false);
    // The factory holds registro by reference, so the registry must outlive it. The logger is
    // optional here, unlike the client.
    registro.lazyPut<CnpjWsService>(
        [&registro] {
            return std::make_shared<CnpjWsService>(registro.find<CnpjWsClient>(),
                                                   registro.encontrarSeRegistrado<AppLogger>());
        },
        false);
    registro.lazyPut<TabelasOficiaisService>(
        [] { return std::make_shared<TabelasOficiaisService>(configuracoes::pastaAssets()); }, false);
    // Read now and copied into the factory, which therefore does not depend on rota later; none
    // opens the form for a new customer.
    const auto id = idDoArgumento(rota.argumentos);
    registro.lazyPut<TomadorFormController>(
        [&registro, id] {
            return criarQObjectCompartilhado<TomadorFormController>(
                TomadorFormController::Servicos{registro.find<TomadorRepo>(), registro.find<EmpresaRepo>(),
                                                registro.find<CnpjWsService>(),
                                                registro.find<TabelasOficiaisService>()},
                id);
        },
        false);
}

std::shared_ptr<QObject> TomadorFormBinding::controlador(RegistroServicos& registro) {
    return registro.find<TomadorFormController>();
}

}  // namespace quenora
