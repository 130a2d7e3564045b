#include "app/bindings/initial_binding.h"

#include "app/empresa_ativa_controller.h"
#include "app/qobject_compartilhado.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "services/log_service.h"
#include "services/secure_storage_service.h"

namespace quenora {

void InitialBinding::dependencies(RegistroServicos& registro, const PluginsPlataforma& plugins) {
    // Every service gets the same stateless logger.
    registro.put(std::make_shared<AppLogger>());
    auto logger = registro.find<AppLogger>();

    // 1. The database; the file is opened (created, upgraded) by the first query, not here.
    registro.put(std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao(), logger));
    auto db = registro.find<AppDatabase>();

    // 2. Long-lived services, lazily and re-creatable.
    if (auto armazenamento = plugins.armazenamentoSeguro) {
        registro.lazyPut<SecureStorageService>(
            [armazenamento] { return std::make_shared<SecureStorageService>(armazenamento); }, true);
    }
    registro.lazyPut<LogService>([db] { return std::make_shared<LogService>(db); }, true);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, true);
    registro.lazyPut<CertificadoMetaRepo>([db] { return std::make_shared<CertificadoMetaRepo>(db); }, true);

    // 3. The active company: its two watches are the first queries of the process.
    auto empresaRepo = registro.find<EmpresaRepo>();
    registro.put(criarQObjectCompartilhado<EmpresaAtivaController>(empresaRepo, registro));
}

}  // namespace quenora
