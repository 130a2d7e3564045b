/*
 * Registers the services of the customer list route and hands its controller to the page. The
 * factories run on first lookup, so the controller's factory finds its repositories and the tables
 * service in the registry when it runs, and they need to be registered by then but not built.
 */
#include "ui/pages/tomadores/tomadores_list_binding.h"

#include "app/qobject_compartilhado.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/configuracoes.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "ui/pages/tomadores/tomadores_list_controller.h"

namespace quenora {

void TomadoresListBinding::dependencies(RegistroServicos& registro,
                                        [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    // The lambda keeps its own `db` pointer, so the factory can run after this method has
    // returned.
    registro.lazyPut<TomadorRepo>([db] { return std::make_shared<TomadorRepo>(db); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registro.lazyPut<TabelasOficiaisService>(
        [] { return std::make_shared<TabelasOficiaisService>(configuracoes::pastaAssets()); }, false);
    // `registro` is captured by reference and has to outlive this factory.
    registro.lazyPut<TomadoresListController>(
        [&registro] {
            return criarQObjectCompartilhado<TomadoresListController>(TomadoresListController::Servicos{
                registro.find<TomadorRepo>(), registro.find<EmpresaRepo>(), registro.find<NotaRepo>(),
                registro.find<TabelasOficiaisService>()});
        },
        false);
}

std::shared_ptr<QObject> TomadoresListBinding::controlador(RegistroServicos& registro) {
    return registro.find<TomadoresListController>();
}

}  // namespace quenora
