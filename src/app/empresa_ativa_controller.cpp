/*
 * Holds the active company and the list of companies for the interface and keeps both in step with
 * the database. onInit() subscribes to two repository watches, whose values are carried to the UI
 * thread and applied by definirEmpresaAtiva() and definirLista(). Switching and deleting write
 * through the repository on the executor and leave the held values alone; a change shows once a
 * watch delivers it. onClose() ends the watches.
 */
#include "app/empresa_ativa_controller.h"

#include <QPointer>

#include <utility>

#include "app/executor_dominio.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "services/certificados/certificado_service.h"

namespace quenora {

namespace {

// Falls back to a temporary logger when the registry has none, so the failure is still written.
void registrarFalha(RegistroServicos& registro, const char* operacao, const std::exception_ptr& falha) {
    auto logger = registro.encontrarSeRegistrado<AppLogger>();
    const std::string linha =
        std::string("[EmpresaAtivaController] ") + operacao + ": " + textoDaFalha(falha);
    if (logger) {
        logger->error(linha);
    } else {
        AppLogger().error(linha);
    }
}

}  // namespace

EmpresaAtivaController::EmpresaAtivaController(std::shared_ptr<EmpresaRepo> repo, RegistroServicos& registro,
                                               QObject* pai)
    : QObject(pai), _repo(std::move(repo)), _registro(registro), _lista(this) {}

EmpresaAtivaController::~EmpresaAtivaController() = default;

// With no active company the map is empty, so a reader finds no "id" key instead of a zero id.
QVariantMap EmpresaAtivaController::empresaAtivaMapa() const {
    if (!_empresaAtiva) {
        return {};
    }
    return {{QStringLiteral("id"), QVariant::fromValue<qint64>(_empresaAtiva->id)},
            {QStringLiteral("razaoSocial"), QString::fromStdString(_empresaAtiva->razaoSocial)},
            {QStringLiteral("cnpj"), QString::fromStdString(_empresaAtiva->cnpj)},
            {QStringLiteral("ambienteAtivo"), _empresaAtiva->ambienteAtivo}};
}

void EmpresaAtivaController::onInit() {
    using Observacoes = std::pair<std::shared_ptr<Observacao>, std::shared_ptr<Observacao>>;
    // The watch callbacks capture this QPointer instead of the bare object, because they can fire
    // after the controller is destroyed; it then reads as null. It also serves as the context for
    // the move to the UI thread.
    QPointer<EmpresaAtivaController> guarda(this);
    auto repo = _repo;
    // Subscribing runs both queries at once (the first of the process, which open the
    // database), so it happens on the pool; each new value is applied on the UI thread.
    ExecutorDominio::executar(
        this,
        [repo, guarda]() -> Observacoes {
            // The callback captures its value by copy: the reference it receives ends with the
            // callback, while the UI thread may apply the value later.
            auto ativa =
                std::make_shared<Observacao>(repo->observarAtiva([guarda](const std::optional<Empresa>& e) {
                    ExecutorDominio::naThreadDaInterface(guarda,
                                                         [guarda, e] { guarda->definirEmpresaAtiva(e); });
                }));
            auto todas =
                std::make_shared<Observacao>(repo->observarTodas([guarda](const std::vector<Empresa>& l) {
                    ExecutorDominio::naThreadDaInterface(guarda, [guarda, l] { guarda->definirLista(l); });
                }));
            return {std::move(ativa), std::move(todas)};
        },
        [this](Observacoes observacoes) {
            if (_fechado) {
                return;  // closed meanwhile: dropping them cancels both
            }
            _observacaoAtiva = std::move(observacoes.first);
            _observacaoTodas = std::move(observacoes.second);
        },
        [this](std::exception_ptr falha) { registrarFalha(_registro, "onInit", falha); });
}

// Closing may come before the subscription has finished. Both pointers are then still null and
// there is nothing to cancel here; the flag makes the completion callback in onInit() drop the
// watches when they arrive.
void EmpresaAtivaController::onClose() {
    _fechado = true;
    if (_observacaoAtiva) {
        _observacaoAtiva->cancelar();
    }
    if (_observacaoTodas) {
        _observacaoTodas->cancelar();
    }
}

// aoConcluir may be empty. It gets nullptr on success and the exception on failure, after the
// failure has been logged.
void EmpresaAtivaController::trocarEntao(std::int64_t id,
                                         std::function<void(std::exception_ptr)> aoConcluir) {
    auto repo = _repo;
    ExecutorDominio::executar(
        this, [repo, id] { repo->definirAtiva(id); },
        [aoConcluir] {
            if (aoConcluir) {
                aoConcluir(nullptr);
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            registrarFalha(_registro, "trocar", falha);
            if (aoConcluir) {
                aoConcluir(falha);
            }
        });
}

void EmpresaAtivaController::excluir(std::int64_t id, std::function<void(std::exception_ptr)> aoConcluir) {
    auto repo = _repo;
    // Resolved here, before the work is handed over, so the registry is not read from the
    // executor's task. The function returned keeps the service alive until the task has run.
    auto removerCertificado = _certificado();
    ExecutorDominio::executar(
        this,
        [repo, id, removerCertificado] {
            // The certificate goes before the company. If its removal throws, the company is still
            // there and the deletion can be repeated; the other order could leave a certificate
            // without a company.
            if (removerCertificado) {
                removerCertificado(id);
            }
            repo->remover(id);
        },
        [aoConcluir] {
            if (aoConcluir) {
                aoConcluir(nullptr);
            }
        },
        [this, aoConcluir](std::exception_ptr falha) {
            registrarFalha(_registro, "excluir", falha);
            if (aoConcluir) {
                aoConcluir(falha);
            }
        });
}

std::function<void(std::int64_t)> EmpresaAtivaController::_certificado() {
    // Looked up at each deletion; without a secure store (no host plug-in) there is none.
    auto servico = _registro.encontrarSeRegistrado<CertificadoService>();
    if (!servico) {
        return {};
    }
    return [servico](std::int64_t empresaId) { servico->remover(empresaId); };
}

// Compares the whole record, so a watch that delivers the same data again causes no signal. Two
// empty values are equal as well: "none" after "none" stays silent.
void EmpresaAtivaController::definirEmpresaAtiva(std::optional<Empresa> empresa) {
    if (empresa == _empresaAtiva) {
        return;
    }
    _empresaAtiva = std::move(empresa);
    emit empresaAtivaChanged();
}

// The comparison covers order as well as content, so a reordered list counts as a change. The
// model is updated before the signal, so listeners read the new list.
void EmpresaAtivaController::definirLista(std::vector<Empresa> empresas) {
    if (empresas == _lista.empresas()) {
        return;
    }
    _lista.definir(std::move(empresas));
    emit listaEmpresasChanged();
}

}  // namespace quenora
