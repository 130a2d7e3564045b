/*
 * Sets up what the service list route needs and hands over its controller. dependencies registers
 * factories for the service, note and company repositories, which share one AppDatabase, and for
 * the controller built from them; controlador takes the controller from the same registry, so it
 * relies on dependencies having run.
 */
#include "ui/pages/servicos/servicos_list_binding.h"

#include "app/qobject_compartilhado.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "ui/pages/servicos/servicos_list_controller.h"

namespace quenora {

void ServicosListBinding::dependencies(RegistroServicos& registro,
                                       [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<ServicoRepo>([db] { return std::make_shared<ServicoRepo>(db); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    // The repositories are looked up when the factory runs, not here. It holds the registry by
    // reference, so the registry must outlive it.
    registro.lazyPut<ServicosListController>(
        [&registro] {
            return criarQObjectCompartilhado<ServicosListController>(ServicosListController::Servicos{
                registro.find<ServicoRepo>(), registro.find<EmpresaRepo>(), registro.find<NotaRepo>()});
        },
        false);
}

std::shared_ptr<QObject> ServicosListBinding::controlador(RegistroServicos& registro) {
    return registro.find<ServicosListController>();
}

}  // namespace quenora
