/*
 * Wires the invoice-issuing page by registering factories for its repositories, services and
 * controller in the service registry. dependencies is the entry point: it registers the pipeline
 * through registrarEmissao, then the e-mail service, then the controller, and controlador later
 * looks that controller up. Most factories find their own dependencies when they run, so their
 * relative order of registration matters little, but everything they look up must be registered by
 * then. Many of them hold the registry by reference, so it must outlive them.
 */
#include "ui/pages/emissao/emissao_binding.h"

#include "app/qobject_compartilhado.h"
#include "app/registro_email.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/servico_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/memory_secret_store.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/arquivos/danfse_pdf_builder.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/certificados/secure_storage_service.h"
#include "services/certificados/xml_signer.h"
#include "services/email/email_service.h"
#include "services/emissao/emissao_service.h"
#include "services/fiscal/dps_builder.h"
#include "services/log_service.h"
#include "services/sefin/numero_dps_service.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_service.h"
#include "ui/pages/emissao/emissao_controller.h"

namespace quenora {

namespace {

// Without the host's secure-storage plug-in there is no certificate to read: the pipeline
// then answers with its own message for a missing certificate.
std::shared_ptr<SecretStore> armazenamento(RegistroServicos& registro) {
    if (auto store = registro.encontrarSeRegistrado<SecretStore>()) {
        return store;
    }
    // Each call that finds no store creates a separate one, so services built from this fallback
    // do not share what they keep in memory.
    return std::make_shared<MemorySecretStore>();
}

// The process-wide services the pipeline needs; start-up registers them, these only serve a
// registry without them (the first registration stays).
void registrarServicosDoProcesso(RegistroServicos& registro) {
    // The database is looked up inside the factory, not here, so registering these services does
    // not by itself need one.
    registro.lazyPut<EmpresaRepo>(
        [&registro] { return std::make_shared<EmpresaRepo>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<CertificadoMetaRepo>(
        [&registro] { return std::make_shared<CertificadoMetaRepo>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<LogService>(
        [&registro] { return std::make_shared<LogService>(registro.find<AppDatabase>()); }, false);
    registro.lazyPut<CertificadoService>(
        [&registro] {
            // The logger is optional: encontrarSeRegistrado is used instead of find, so a registry
            // without an AppLogger can still build the service.
            return std::make_shared<CertificadoService>(registro.find<CertificadoMetaRepo>(),
                                                        armazenamento(registro), Relogio::sistema(),
                                                        registro.encontrarSeRegistrado<AppLogger>());
        },
        false);
    registro.lazyPut<SecureStorageService>(
        [&registro] { return std::make_shared<SecureStorageService>(armazenamento(registro)); }, false);
    registro.lazyPut<SefinClient>([] { return std::make_shared<SefinClient>(); }, false);
    // The client comes from the registry rather than being created here, so a SefinClient
    // registered earlier, with its own setup, is the one used.
    registro.lazyPut<SefinService>(
        [&registro] {
            return std::make_shared<SefinService>(registro.find<SefinClient>(),
                                                  registro.find<CertificadoService>());
        },
        false);
    registro.lazyPut<XmlSigner>([] { return std::make_shared<XmlSigner>(); }, false);
    registro.lazyPut<NotaArquivoService>([] { return std::make_shared<NotaArquivoService>(nullptr); }, false);
}

}  // namespace

void EmissaoBinding::registrarEmissao(RegistroServicos& registro) {
    // Looked up at once, unlike in the factories above, so AppDatabase must be registered before
    // this method is called. The three repositories below capture this shared pointer by value,
    // which keeps the database alive for them until they are created.
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<TomadorRepo>([db] { return std::make_shared<TomadorRepo>(db); }, false);
    registro.lazyPut<ServicoRepo>([db] { return std::make_shared<ServicoRepo>(db); }, false);
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    registro.lazyPut<DpsBuilder>([] { return std::make_shared<DpsBuilder>(); }, false);
    // Depends on SecureStorageService, which is registered only by the call below. That works
    // because the lookup waits until the factory runs.
    registro.lazyPut<NumeroDpsService>(
        [&registro] {
            return std::make_shared<NumeroDpsService>(registro.find<NotaRepo>(),
                                                      registro.find<SecureStorageService>());
        },
        false);
    registrarServicosDoProcesso(registro);
    registro.lazyPut<EmissaoService>(
        [&registro] {
            // Filled by name, so the order of these lines is free. A dependency added to
            // EmissaoService needs a line here and a registration above or at start-up.
            EmissaoService::Dependencias d;
            d.empresas = registro.find<EmpresaRepo>();
            d.certificadosMeta = registro.find<CertificadoMetaRepo>();
            d.certificados = registro.find<CertificadoService>();
            d.tomadores = registro.find<TomadorRepo>();
            d.notas = registro.find<NotaRepo>();
            d.numeros = registro.find<NumeroDpsService>();
            d.client = registro.find<SefinClient>();
            d.sefin = registro.find<SefinService>();
            d.dpsBuilder = registro.find<DpsBuilder>();
            d.signer = registro.find<XmlSigner>();
            d.arquivos = registro.find<NotaArquivoService>();
            d.log = registro.find<LogService>();
            // The one optional dependency of the pipeline; the others use find and are expected to
            // be registered.
            d.logger = registro.encontrarSeRegistrado<AppLogger>();
            return std::make_shared<EmissaoService>(std::move(d));
        },
        false);
}

// Runs before controlador, which can only find what is registered here. It may run again for a
// later visit to the page; for services already registered, the first registration stays.
void EmissaoBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    registrarEmissao(registro);
    // The controller's factory looks up EmailService, which registrarEmissao does not register,
    // hence this separate call.
    registrarServicoEmail(registro);
    // Parsed now and captured by value: rota is only a reference, and the route context may be
    // gone when the factory runs.
    const auto argumentos = EmissaoController::Argumentos::deArgumento(QVariant(rota.argumentos));
    registro.lazyPut<EmissaoController>(
        [&registro, argumentos] {
            // These values are matched by position, so their order must follow the members of
            // EmissaoController::Servicos. The clock is passed in directly rather than found in
            // the registry.
            EmissaoController::Servicos servicos{registro.find<EmissaoService>(),
                                                 registro.find<EmpresaRepo>(),
                                                 registro.find<NotaArquivoService>(),
                                                 registro.find<NotaRepo>(),
                                                 registro.find<ServicoRepo>(),
                                                 registro.find<TomadorRepo>(),
                                                 Relogio::sistema(),
                                                 registro.find<EmailService>()};
            return criarQObjectCompartilhado<EmissaoController>(std::move(servicos), argumentos);
        },
        false);
}

// Returned as a plain QObject, so the caller needs no knowledge of the controller's type. The
// shared pointer gives the caller a share in its ownership.
std::shared_ptr<QObject> EmissaoBinding::controlador(RegistroServicos& registro) {
    return registro.find<EmissaoController>();
}

}  // namespace quenora
