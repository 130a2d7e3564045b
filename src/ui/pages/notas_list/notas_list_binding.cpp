#include "ui/pages/notas_list/notas_list_binding.h"

#include "app/qobject_compartilhado.h"
#include "app/routes/route_observer.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "ui/pages/notas_list/notas_list_controller.h"

namespace quenora {

void NotasListBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    // Start-up registers these for the whole process; these serve a registry without them.
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    const auto pagina = rota.pagina;
    registro.lazyPut<NotasListController>(
        [&registro, pagina] {
            NotasListController::Servicos servicos;
            servicos.empresas = registro.find<EmpresaRepo>();
            servicos.notas = registro.find<NotaRepo>();
            servicos.observador = registro.encontrarSeRegistrado<RouteObserver>();
            servicos.pagina = pagina;
            return criarQObjectCompartilhado<NotasListController>(std::move(servicos));
        },
        false);
}

std::shared_ptr<QObject> NotasListBinding::controlador(RegistroServicos& registro) {
    return registro.find<NotasListController>();
}

}  // namespace quenora
