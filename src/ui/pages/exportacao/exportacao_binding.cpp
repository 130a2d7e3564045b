/*
 * Registers the factories behind the export page and hands out its controller. The database is
 * fetched up front and shared by the repository factories, while the service and controller
 * factories look up their parts in the registry when they run.
 */
#include "ui/pages/exportacao/exportacao_binding.h"

#include "app/plataforma/compartilhador_arquivos.h"
#include "app/qobject_compartilhado.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/exportacao_service.h"
#include "services/log_service.h"
#include "ui/pages/exportacao/exportacao_controller.h"

namespace quenora {

void ExportacaoBinding::dependencies(RegistroServicos& registro, [[maybe_unused]] const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    registro.lazyPut<ExportacaoRepo>([db] { return std::make_shared<ExportacaoRepo>(db); }, false);
    // Start-up registers these for the whole process; these only serve a registry without them.
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registro.lazyPut<LogService>([db] { return std::make_shared<LogService>(db); }, false);
    // This factory and the controller's hold a reference to the registry, so neither may run after
    // the registry is gone.
    registro.lazyPut<ExportacaoService>(
        [&registro] {
            return std::make_shared<ExportacaoService>(registro.find<NotaRepo>(),
                                                       registro.find<ExportacaoRepo>());
        },
        false);
    registro.lazyPut<ExportacaoController>(
        [&registro] {
            // The fields are filled by position, so this order must follow the declaration of
            // Servicos. The last one may be null: the controller checks it before sharing and then
            // reports sharing as unavailable.
            ExportacaoController::Servicos servicos{registro.find<ExportacaoService>(),
                                                    registro.find<ExportacaoRepo>(),
                                                    registro.find<EmpresaRepo>(), registro.find<LogService>(),
                                                    registro.encontrarSeRegistrado<CompartilhadorArquivos>()};
            return criarQObjectCompartilhado<ExportacaoController>(std::move(servicos));
        },
        false);
}

std::shared_ptr<QObject> ExportacaoBinding::controlador(RegistroServicos& registro) {
    return registro.find<ExportacaoController>();
}

}  // namespace quenora
