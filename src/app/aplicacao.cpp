/*
 * Sets up the application shell and drives its start. iniciar() fills the service registry,
 * abrirRotaInicial() opens the first page, and after the first frame confirmarEnviosPendentes()
 * hands unfinished sends and e-mails to the domain executor. The registry links these steps: the
 * later ones look up what iniciar() put there, so it has to run first. Some services depend on the
 * host's plug-ins, and the steps that need them are skipped when they are absent.
 */
#include "app/aplicacao.h"

#include <QQmlEngine>
#include <QStandardPaths>

#include "app/bindings/initial_binding.h"
#include "app/empresa_ativa_controller.h"
#include "app/executor_dominio.h"
#include "app/janela_principal.h"
#include "app/qobject_compartilhado.h"
#include "app/routes/app_routes.h"
#include "core/logging/app_logger.h"
#include "data/db/database.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"
#include "platform/configuracoes.h"
#include "platform/relogio.h"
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
#include "ui/components/seletor_empresa_controller.h"
#include "ui/pages/configuracao/backup_controller.h"

namespace quenora {

// Members are initialised in the order the class declares them, not the order written here.
// _registro and _routeObserver must stay declared before _navegador, which is built from both.
Aplicacao::Aplicacao(PluginsPlataforma plugins, QObject* pai)
    : QObject(pai),
      _plugins(std::move(plugins)),
      _dialogoSalvar(criarQObjectCompartilhado<DialogoSalvarQml>()),
      _routeObserver(std::make_shared<RouteObserver>()),
      _navegador(_registro, *_routeObserver) {}

Aplicacao::~Aplicacao() {
    // A domain call waiting for the save dialog must not hold the process open.
    _dialogoSalvar->cancelarTodos();
}

// The order matters: InitialBinding looks up the save dialog while it runs, so the dialog is
// registered before it, and the backup controller needs the database that InitialBinding
// registers.
void Aplicacao::iniciar() {
    _registro.put(_routeObserver);
    // The plug-ins, in the host's order.
    if (_plugins.armazenamentoSeguro) {
        _registro.put(_plugins.armazenamentoSeguro);
    }
    if (_plugins.visualizadorPdf) {
        _registro.put(_plugins.visualizadorPdf);
    }
    if (_plugins.compartilhador) {
        _registro.put(_plugins.compartilhador);
    }
    if (_plugins.abridorUrl) {
        _registro.put(_plugins.abridorUrl);
    }
    // Registered under the interface type, the one InitialBinding looks up. dialogoSalvar()
    // exposes the same object to QML.
    _registro.put<SaveFileDialog>(_dialogoSalvar);
    InitialBinding::dependencies(_registro, _plugins);
    auto backups = criarQObjectCompartilhado<BackupController>(
        _registro.find<AppDatabase>(), configuracoes::pastaDocumentos(), Relogio::sistema(),
        _registro.encontrarSeRegistrado<AppLogger>());
    backups->carregar();
    // Until this assignment backups() returns null, and the property is CONSTANT, so QML should
    // first read it after iniciar().
    _backups = std::move(backups);
}

// The pointer returned does not own the controller: the shared_ptr from the lookup ends with this
// statement.
EmpresaAtivaController* Aplicacao::empresaAtiva() {
    return _registro.encontrarSeRegistrado<EmpresaAtivaController>().get();
}

void Aplicacao::abrirRotaInicial() {
    _navegador.definirViewConectada(true);
    // The page gets the "certificadoArquivo" argument just when a file was set beforehand; with an
    // empty URL it opens without arguments.
    if (_certificadoAAbrir.isEmpty()) {
        _navegador.substituirTudo(AppRoutes::configuracao);
    } else {
        _navegador.substituirTudo(AppRoutes::configuracao,
                                  {{QStringLiteral("certificadoArquivo"), _certificadoAAbrir}});
    }
}

// A send whose answer never came (a time-out, a closed application) is settled by the API's
// record once per start, off the UI thread; nothing is sent.
void Aplicacao::confirmarEnviosPendentes() {
    // Without a secure store InitialBinding registers neither SefinService nor
    // SecureStorageService, which are fetched below. The flag is set after this test, so a call
    // that returns for lack of services does not use up the one run.
    if (_pendentesConferidos || !_registro.registrado<SefinService>() ||
        !_registro.registrado<NotaArquivoService>() || !_registro.registrado<SecureStorageService>()) {
        return;
    }
    _pendentesConferidos = true;
    auto db = _registro.find<AppDatabase>();
    auto logger = _registro.find<AppLogger>();
    // One repository object serves the numbering, the confirmation and the e-mails below.
    auto notas = std::make_shared<NotaRepo>(db);
    EmissaoService::Dependencias d;
    d.empresas = _registro.find<EmpresaRepo>();
    d.certificadosMeta = _registro.find<CertificadoMetaRepo>();
    d.certificados = _registro.find<CertificadoService>();
    d.tomadores = std::make_shared<TomadorRepo>(db);
    d.notas = notas;
    d.numeros = std::make_shared<NumeroDpsService>(notas, _registro.find<SecureStorageService>(), logger);
    d.client = _registro.find<SefinClient>();
    d.sefin = _registro.find<SefinService>();
    d.dpsBuilder = std::make_shared<DpsBuilder>();
    d.signer = _registro.find<XmlSigner>();
    d.arquivos = _registro.find<NotaArquivoService>();
    d.log = _registro.find<LogService>();
    d.logger = logger;
    auto emissao = std::make_shared<EmissaoService>(std::move(d));
    // The lambda holds the service by shared_ptr, so it outlives this function until the work is
    // done. The number of settled sends comes back, and zero is not logged.
    ExecutorDominio::executar(
        this, [emissao] { return emissao->confirmarPendentes().size(); },
        [logger](std::size_t autorizadas) {
            if (autorizadas > 0) {
                logger->info("[Aplicacao] notas confirmadas pelo Sistema Nacional ao abrir: " +
                             std::to_string(autorizadas));
            }
        },
        [logger](std::exception_ptr falha) {
            logger->error("[Aplicacao] confirmação dos envios pendentes: " + textoDaFalha(falha));
        });

    // E-mails left in the outbox (a failure, a closed application) go when due.
    if (auto store = _registro.encontrarSeRegistrado<SecretStore>()) {
        auto email = std::make_shared<EmailService>(
            EmailService::Dependencias{.configuracoes = std::make_shared<EmailConfigRepo>(db),
                                       .envios = std::make_shared<EmailEnvioRepo>(db),
                                       .notas = notas,
                                       .store = store,
                                       .arquivos = _registro.find<NotaArquivoService>(),
                                       .logger = logger,
                                       .relogio = nullptr,
                                       .tempoLimite = {},
                                       .urlPortal = {}});
        // Submitted separately from the confirmation above and with its own failure callback, so
        // an exception in one does not cancel the other.
        ExecutorDominio::executar(
            this, [email] { return email->processarPendentes().size(); }, [](std::size_t) {},
            [logger](std::exception_ptr falha) {
                logger->error("[Aplicacao] envios de e-mail pendentes: " + textoDaFalha(falha));
            });
    }
}

// The portal is asked on the first read and the answer kept, since the QML property is CONSTANT
// and must not change afterwards.
bool Aplicacao::dialogoNativo() {
    if (!_dialogoNativo) {
        _dialogoNativo = JanelaPrincipal::portalDeArquivosDisponivel();
    }
    return *_dialogoNativo;
}

QUrl Aplicacao::pastaPessoal() {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

// Each call makes a new object without a parent. JavaScriptOwnership lets the QML engine delete it
// once nothing in QML refers to it, so C++ code must not keep the pointer.
QObject* Aplicacao::criarSeletor() {
    auto* seletor = new SeletorEmpresaController(_registro, _navegador);
    QQmlEngine::setObjectOwnership(seletor, QQmlEngine::JavaScriptOwnership);
    return seletor;
}

}  // namespace quenora
