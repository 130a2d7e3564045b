/*
 * Registers the services of the application in dependency order: logger, database, the lazily
 * built services, then the active-company controller. Logger and database are stored as finished
 * objects, while the others are mostly factories that capture these two or look up their needs in
 * the same registry. Services that need a secure store or a save dialog are left out when there is
 * none, so code that uses them has to allow for their absence.
 */
#include "app/bindings/initial_binding.h"

#include "app/empresa_ativa_controller.h"
#include "app/qobject_compartilhado.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/relogio.h"
#include "platform/save_file_dialog.h"
#include "services/arquivos/danfse_pdf_builder.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/secure_storage_service.h"
#include "services/certificados/xml_signer.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "services/log_service.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_service.h"

namespace quenora {

void InitialBinding::dependencies(RegistroServicos& registro, const PluginsPlataforma& plugins) {
    // Every service gets the same stateless logger.
    registro.put(std::make_shared<AppLogger>());
    auto logger = registro.find<AppLogger>();

    // 1. The database; the file is opened (created, upgraded) by the first query, not here.
    registro.put(std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao(), logger));
    // The factories below copy this pointer, so the repositories and the log service share one
    // database object.
    auto db = registro.find<AppDatabase>();

    // 2. Long-lived services, lazily and re-creatable.
    if (auto armazenamento = plugins.armazenamentoSeguro) {
        registro.lazyPut<SecureStorageService>(
            [armazenamento] { return std::make_shared<SecureStorageService>(armazenamento); }, true);
    }
    registro.lazyPut<LogService>([db] { return std::make_shared<LogService>(db); }, true);
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, true);
    registro.lazyPut<CertificadoMetaRepo>([db] { return std::make_shared<CertificadoMetaRepo>(db); }, true);
    if (auto armazenamento = plugins.armazenamentoSeguro) {
        // A secure-storage service of its own over the same store, not the registered one.
        registro.lazyPut<CertificadoService>(
            [&registro, armazenamento, logger] {
                // The repository is looked up when the service is built, not at registration. The
                // registry is captured by reference, so it must outlive the factory.
                return std::make_shared<CertificadoService>(registro.find<CertificadoMetaRepo>(),
                                                            armazenamento, Relogio::sistema(), logger);
            },
            true);
    }
    registro.lazyPut<SefinClient>([logger] { return std::make_shared<SefinClient>(logger); }, true);
    // Same condition as for CertificadoService, which this factory looks up: registered without a
    // store, it would ask for a service that is not there. SefinClient needs just the logger and
    // is registered regardless.
    if (plugins.armazenamentoSeguro) {
        registro.lazyPut<SefinService>(
            [&registro, logger] {
                return std::make_shared<SefinService>(registro.find<SefinClient>(),
                                                      registro.find<CertificadoService>(), logger);
            },
            true);
    }
    registro.lazyPut<XmlSigner>([] { return std::make_shared<XmlSigner>(); }, true);
    registro.lazyPut<EventoCancelamentoBuilder>([] { return std::make_shared<EventoCancelamentoBuilder>(); },
                                                true);

    // The dialog is looked up now, not at first use, so it must be in the registry before this
    // function runs; one added later would not bring the service in.
    if (auto dialogo = registro.encontrarSeRegistrado<SaveFileDialog>()) {
        registro.lazyPut<NotaArquivoService>(
            [dialogo, logger] {
                return std::make_shared<NotaArquivoService>(dialogo, logger, Relogio::sistema(),
                                                            std::make_shared<DanfsePdfBuilder>());
            },
            true);
    }

    // 3. The active company: its two watches are the first queries of the process.
    auto empresaRepo = registro.find<EmpresaRepo>();
    // Storing the controller makes the registry run its onInit(), which subscribes to the
    // repository at once. It therefore comes last, after the database and repository it uses.
    registro.put(criarQObjectCompartilhado<EmpresaAtivaController>(empresaRepo, registro));
}

}  // namespace quenora
