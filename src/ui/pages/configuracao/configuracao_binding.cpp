/*
 * Registers what the configuration page needs: repositories, services, the controller and the form
 * interface through which the selector reaches it. The entries made here are factories that look
 * up their collaborators when they run, so the order among them does not matter. They hold the
 * registry by reference, so it must outlive them. dependencies has to run before controlador,
 * which only asks the registry for the controller.
 */
#include "ui/pages/configuracao/configuracao_binding.h"

#include "app/formulario_empresa.h"
#include "app/plataforma/abridor_url.h"
#include "app/qobject_compartilhado.h"
#include "app/registro_email.h"
#include "app/sem_armazenamento_seguro.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "platform/configuracoes.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/certificados/certificado_service.h"
#include "services/email/email_service.h"
#include "services/log_service.h"
#include "ui/pages/configuracao/configuracao_controller.h"
#include "ui/pages/configuracao/configuracao_textos.h"
#include "ui/pages/configuracao/email_config_controller.h"

namespace quenora {

void ConfiguracaoBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    // Start-up registers these for the whole process; the first registration stays, so these
    // only serve a registry without them. Collaborators are looked up when first needed.
    registro.lazyPut<EmpresaRepo>(
        [&registro] { return std::make_shared<EmpresaRepo>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<CertificadoMetaRepo>(
        [&registro] { return std::make_shared<CertificadoMetaRepo>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<LogService>(
        [&registro] { return std::make_shared<LogService>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<CertificadoService>(
        [&registro] {
            // With no SecretStore registered the service still receives an object,
            // SemArmazenamentoSeguro, instead of null. The logger below is passed on as found.
            std::shared_ptr<SecretStore> store = registro.encontrarSeRegistrado<SecretStore>();
            if (!store) {
                store = std::make_shared<SemArmazenamentoSeguro>();
            }
            return std::make_shared<CertificadoService>(registro.find<CertificadoMetaRepo>(), store,
                                                        Relogio::sistema(),
                                                        registro.encontrarSeRegistrado<AppLogger>());
        },
        false);

    registrarServicoEmail(registro);

    // Read now and copied into the factory: rota is only borrowed for this call, and the factory
    // may run after it has returned.
    const auto argumentos = ConfiguracaoController::Argumentos::deMapa(rota.argumentos);
    registro.lazyPut<ConfiguracaoController>(
        [&registro, argumentos] {
            // Filled by position, so the order must follow the struct's declaration. A missing
            // AbridorUrl is accepted, as the controller tests it before opening the chat.
            ConfiguracaoController::Servicos servicos{
                registro.find<EmpresaRepo>(),
                registro.find<CertificadoMetaRepo>(),
                registro.find<LogService>(),
                registro.find<CertificadoService>(),
                registro.encontrarSeRegistrado<AbridorUrl>(),
                ConfiguracaoTextos::dominioDoPortal(configuracoes::urlPortal())};
            servicos.configEmail = criarQObjectCompartilhado<EmailConfigController>(
                EmailConfigController::Servicos{registro.find<EmailService>(), registro.find<EmpresaRepo>()});
            return criarQObjectCompartilhado<ConfiguracaoController>(std::move(servicos), argumentos);
        },
        false);
    // The selector reaches the same controller through the form interface.
    registro.lazyPut<FormularioEmpresa>(
        [&registro] { return std::shared_ptr<FormularioEmpresa>(registro.find<ConfiguracaoController>()); },
        false);
}

// The conversion to QObject shares ownership with the pointer found, deleter included, so letting
// the last holder go still follows the way the object was created.
std::shared_ptr<QObject> ConfiguracaoBinding::controlador(RegistroServicos& registro) {
    return registro.find<ConfiguracaoController>();
}

}  // namespace quenora
