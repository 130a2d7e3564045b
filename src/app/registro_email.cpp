/*
 * Registers a factory that assembles the e-mail service from what the registry holds. Its
 * dependencies are looked up when the factory runs, not at registration, so the ones registered in
 * between are still found. The registry is captured by reference and must be alive whenever the
 * factory runs.
 */
#include "app/registro_email.h"

#include "app/sem_armazenamento_seguro.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "platform/secret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/email/email_service.h"

namespace quenora {

void registrarServicoEmail(RegistroServicos& registro) {
    registro.lazyPut<EmailService>(
        [&registro] {
            auto db = registro.find<AppDatabase>();
            // Secure storage is optional: without one registered, a SemArmazenamentoSeguro takes
            // its place, so the service is not handed a null store.
            std::shared_ptr<SecretStore> store = registro.encontrarSeRegistrado<SecretStore>();
            if (!store) {
                store = std::make_shared<SemArmazenamentoSeguro>();
            }
            std::shared_ptr<const NotaArquivoService> arquivos =
                registro.encontrarSeRegistrado<NotaArquivoService>();
            if (!arquivos) {
                arquivos = std::make_shared<NotaArquivoService>(nullptr);
            }
            // The three repositories share the one database handle. The logger has no substitute,
            // unlike the store and the file service, and is passed on as found.
            return std::make_shared<EmailService>(
                EmailService::Dependencias{.configuracoes = std::make_shared<EmailConfigRepo>(db),
                                           .envios = std::make_shared<EmailEnvioRepo>(db),
                                           .notas = std::make_shared<NotaRepo>(db),
                                           .store = store,
                                           .arquivos = arquivos,
                                           .logger = registro.encontrarSeRegistrado<AppLogger>(),
                                           .relogio = nullptr,
                                           .tempoLimite = {},
                                           .urlPortal = {}});
        },
        false);
}

}  // namespace quenora
