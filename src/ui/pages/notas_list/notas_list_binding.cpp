/*
 * Registers what the notes list page needs and hands back its controller. The controller's factory
 * takes its repositories and the sync service from the registry, and the sync service's factory in
 * turn assembles the repositories, certificate service, file service and client that a sync uses.
 * Pieces that may be absent are looked up first and, when missing, built on the spot for the sync
 * alone. dependencies has to run before controlador, which does nothing but look up the controller
 * registered there.
 */
#include "ui/pages/notas_list/notas_list_binding.h"

#include "app/qobject_compartilhado.h"
#include "app/routes/route_observer.h"
#include "app/sem_armazenamento_seguro.h"
#include "core/logging/app_logger.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_evento_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/sincronizacao_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "services/certificados/certificado_service.h"
#include "services/log_service.h"
#include "services/sincronizacao/adn_client.h"
#include "services/sincronizacao/sincronizacao_service.h"
#include "ui/pages/notas_list/notas_list_controller.h"

namespace quenora {

namespace {

// The sync's services, for this page only (the ADN client holds the company's certificate).
void registrarSincronizacao(RegistroServicos& registro, const std::shared_ptr<AppDatabase>& db) {
    // Start-up registers these for the whole process; these serve a registry without them.
    registro.lazyPut<LogService>([db] { return std::make_shared<LogService>(db); }, false);
    // The lookups sit inside the factory, so they see the registry as it is when the factory runs.
    // It keeps a reference to the registry, which therefore has to outlive it; the database is
    // held by shared pointer.
    registro.lazyPut<SincronizacaoService>(
        [&registro, db] {
            // Settled first because the certificate service, the file service, the client and the
            // sync itself may all be given this same logger.
            std::shared_ptr<AppLogger> logger = registro.encontrarSeRegistrado<AppLogger>();
            if (!logger) {
                logger = std::make_shared<AppLogger>();
            }
            SincronizacaoService::Dependencias d;
            d.empresas = registro.find<EmpresaRepo>();
            d.certificados = registro.encontrarSeRegistrado<CertificadoService>();
            if (!d.certificados) {
                // The sync's own, not registered: other lookups (deleting a company) must
                // keep seeing that no secure storage is there.
                std::shared_ptr<SecretStore> store = registro.encontrarSeRegistrado<SecretStore>();
                // With no store registered, the certificate service still receives an object
                // rather than a null pointer.
                if (!store) {
                    store = std::make_shared<SemArmazenamentoSeguro>();
                }
                d.certificados = std::make_shared<CertificadoService>(
                    std::make_shared<CertificadoMetaRepo>(db), store, Relogio::sistema(), logger);
            }
            // find has no null check here, unlike the optional lookups: dependencies registers
            // NotaRepo, EmpresaRepo and LogService itself.
            d.notas = registro.find<NotaRepo>();
            d.tomadores = std::make_shared<TomadorRepo>(db);
            d.eventos = std::make_shared<NotaEventoRepo>(db);
            d.sincronizacao = std::make_shared<SincronizacaoRepo>(db);
            // Storing the imported notes' files needs no save-as dialog.
            d.arquivos = registro.encontrarSeRegistrado<NotaArquivoService>();
            if (!d.arquivos) {
                d.arquivos = std::make_shared<NotaArquivoService>(nullptr, logger);
            }
            d.log = registro.find<LogService>();
            d.client = std::make_shared<AdnClient>(logger);
            d.logger = logger;
            return std::make_shared<SincronizacaoService>(std::move(d));
        },
        false);
}

}  // namespace

void NotasListBinding::dependencies(RegistroServicos& registro, const ContextoRota& rota) {
    auto db = registro.find<AppDatabase>();
    registro.lazyPut<NotaRepo>([db] { return std::make_shared<NotaRepo>(db); }, false);
    // Start-up registers these for the whole process; these serve a registry without them.
    registro.lazyPut<EmpresaRepo>([db] { return std::make_shared<EmpresaRepo>(db); }, false);
    registrarSincronizacao(registro, db);
    const auto pagina = rota.pagina;
    // Without the argument the map yields an invalid QVariant, which turns into an empty string,
    // so the list opens unfiltered. With "2025-03" it opens on that competência.
    const auto filtroInicial = rota.argumentos.value(QStringLiteral("competencia")).toString().toStdString();
    registro.lazyPut<NotasListController>(
        [&registro, pagina, filtroInicial] {
            NotasListController::Servicos servicos;
            servicos.empresas = registro.find<EmpresaRepo>();
            servicos.notas = registro.find<NotaRepo>();
            // May be null; the controller then skips the route subscription.
            servicos.observador = registro.encontrarSeRegistrado<RouteObserver>();
            servicos.pagina = pagina;
            servicos.sincronizacao = registro.find<SincronizacaoService>();
            servicos.filtroInicial = filtroInicial;
            // Servicos has to be moved because its timer is a unique_ptr. The timer is left empty
            // here, so the controller creates its own.
            return criarQObjectCompartilhado<NotasListController>(std::move(servicos));
        },
        false);
}

std::shared_ptr<QObject> NotasListBinding::controlador(RegistroServicos& registro) {
    return registro.find<NotasListController>();
}

}  // namespace quenora
