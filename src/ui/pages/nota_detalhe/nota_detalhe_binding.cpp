/*
 * Registers how to build what the note detail page needs, from the repositories over the database
 * up to the page's controller, and hands that controller out. dependencies has to run before
 * controlador, which asks the registry for the controller type registered there. The factories
 * that need other services look them up when they run, so the order of the registrations doesn't
 * fix the order of construction. Those factories hold the registry by reference, so it has to
 * outlive them.
 */
#include "ui/pages/nota_detalhe/nota_detalhe_binding.h"

#include "app/sem_armazenamento_seguro.h"
#include "services/emissao/emissao_service.h"
#include "ui/pages/emissao/emissao_binding.h"

#include "app/qobject_compartilhado.h"
#include "app/registro_email.h"
#include "core/logging/app_logger.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/xml_signer.h"
#include "services/email/email_service.h"
#include "services/emissao/cancelamento_service.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "services/log_service.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_service.h"
#include "ui/pages/nota_detalhe/envio_email_controller.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"

namespace quenora {

void NotaDetalheBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    // Read before anything is registered, so a path with a bad id throws and leaves the registry
    // as it was.
    const std::int64_t notaId = rota.parametroInteiro(QStringLiteral("id"));
    // Looked up at once, not lazily: the database has to be registered already. The repositories
    // and the log service below share this pointer.
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaDetalheArgumentos>(
        [notaId] { return std::make_shared<NotaDetalheArgumentos>(NotaDetalheArgumentos{notaId}); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    // Start-up registers these for the whole process; these serve a registry without them.
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registro.lazyPut<LogService>([db] { return std::make_shared<LogService>(db); }, false);
    registro.lazyPut<CertificadoMetaRepo>([db] { return std::make_shared<CertificadoMetaRepo>(db); }, false);
    registro.lazyPut<CertificadoService>(
        [&registro] {
            std::shared_ptr<SecretStore> store = registro.encontrarSeRegistrado<SecretStore>();
            // A registry without a SecretStore still gets a certificate service, built over
            // SemArmazenamentoSeguro instead of a null store.
            if (!store) {
                store = std::make_shared<SemArmazenamentoSeguro>();
            }
            return std::make_shared<CertificadoService>(registro.find<CertificadoMetaRepo>(), store,
                                                        Relogio::sistema(),
                                                        registro.encontrarSeRegistrado<AppLogger>());
        },
        false);
    registro.lazyPut<SefinService>(
        [&registro] {
            // SefinClient has to be registered by the time this factory runs, not when it is
            // recorded. The logger is optional and may be null.
            return std::make_shared<SefinService>(registro.find<SefinClient>(),
                                                  registro.find<CertificadoService>(),
                                                  registro.encontrarSeRegistrado<AppLogger>());
        },
        false);
    registro.lazyPut<CancelamentoService>(
        [&registro] {
            CancelamentoService::Dependencias d;
            d.notas = registro.find<NotaRepo>();
            d.sefin = registro.find<SefinService>();
            d.log = registro.find<LogService>();
            d.empresas = registro.find<EmpresaRepo>();
            d.certificados = registro.find<CertificadoService>();
            d.signer = registro.find<XmlSigner>();
            d.eventoBuilder = registro.find<EventoCancelamentoBuilder>();
            d.logger = registro.encontrarSeRegistrado<AppLogger>();
            return std::make_shared<CancelamentoService>(std::move(d));
        },
        false);
    EmissaoBinding::registrarEmissao(registro);
    registrarServicoEmail(registro);
    registro.lazyPut<NotaDetalheController>(
        [&registro, notaId] {
            // The file service is the optional one here. Without it the controller answers a
            // download with an "indisponível" message and deletes a note without touching its
            // files.
            NotaDetalheController::Servicos servicos{
                registro.find<NotaRepo>(), registro.find<CancelamentoService>(),
                registro.encontrarSeRegistrado<NotaArquivoService>(), registro.find<LogService>(),
                registro.find<EmissaoService>()};
            // Made inside this factory instead of being registered as a type of its own: the
            // detail controller carries it in its Servicos.
            servicos.envioEmail = criarQObjectCompartilhado<EnvioEmailController>(
                EnvioEmailController::Servicos{registro.find<EmailService>(), registro.find<NotaRepo>()},
                notaId);
            return criarQObjectCompartilhado<NotaDetalheController>(std::move(servicos), notaId);
        },
        false);
}

// The first request runs the factory above and, through it, those of the services it looks up.
std::shared_ptr<QObject> NotaDetalheBinding::controlador(RegistroServicos& registro) {
    return registro.find<NotaDetalheController>();
}

}  // namespace quenora
