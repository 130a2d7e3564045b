/*
 * Sets up what the service form route needs and hands over its controller. dependencies registers
 * factories for two repositories sharing one AppDatabase, for the official tables service and for
 * the controller; controlador then takes that controller from the same registry, so dependencies
 * has to run first.
 */
#include "ui/pages/servicos/servico_form_binding.h"

#include "app/qobject_compartilhado.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/servico_repo.h"
#include "platform/configuracoes.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "ui/pages/servicos/servico_form_controller.h"
#include "ui/pages/tomadores/argumento_id.h"

namespace quenora {

void ServicoFormBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<ServicoRepo>([db] { return std::make_shared<ServicoRepo>(db); }, false);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registro.lazyPut<TabelasOficiaisService>(
        [] { return std::make_shared<TabelasOficiaisService>(configuracoes::pastaAssets()); }, false);
    const auto id = idDoArgumento(rota.argumentos);
    // The id is read from the route before the factory is built and captured by value, since rota
    // is only borrowed for this call. The registry is captured by reference and must outlive the
    // factory.
    registro.lazyPut<ServicoFormController>(
        [&registro, id] {
            return criarQObjectCompartilhado<ServicoFormController>(
                ServicoFormController::Servicos{registro.find<ServicoRepo>(), registro.find<EmpresaRepo>(),
                                                registro.find<TabelasOficiaisService>()},
                id);
        },
        false);
}

std::shared_ptr<QObject> ServicoFormBinding::controlador(RegistroServicos& registro) {
    return registro.find<ServicoFormController>();
}

}  // namespace quenora
