/*
 * Drives the notes list: a change of company, a search, a return to the page or a finished sync
 * leads to carregar, which builds a query from the current company, environment and filter and
 * restarts the row model. Subscribing to the company and syncing run through ExecutorDominio, and
 * their results are applied on the UI thread. The counter _geracao lets only the newest load
 * report its end, and _fechado keeps late callbacks from reloading after onClose. The setters emit
 * their signal only when the value really changes.
 */
#include "ui/pages/notas_list/notas_list_controller.h"

#include <QPointer>

#include <regex>
#include <utility>

#include "app/executor_dominio.h"
#include "app/routes/app_routes.h"
#include "core/logging/app_logger.h"
#include "core/utils/texto.h"
#include "data/repositories/empresa_repo.h"
#include "services/sincronizacao/sincronizacao_service.h"

namespace quenora {

namespace {

// Four digits, optionally a hyphen and up to two more digits: a competência (or part of one).
const std::regex& competenciaRe() {
    // Only the shape is checked, not the month: "2025-99" matches, while "202" and "2025-123" do
    // not and are searched as customer names.
    static const std::regex re(R"(^\d{4}(-\d{0,2})?$)");
    return re;
}

}  // namespace

// The model is built from _servicos.notas, so _servicos has to stay declared before _modelo in the
// class.
NotasListController::NotasListController(Servicos servicos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _modelo(_servicos.notas, this) {
    if (!_servicos.temporizador) {
        _servicos.temporizador = std::make_unique<TemporizadorQt>();
    }
    // Set directly, without the setter: nothing can be connected to filtroChanged during
    // construction.
    _filtro = std::move(_servicos.filtroInicial);
}

NotasListController::~NotasListController() = default;

ConsultaNotas NotasListController::consultaPara(int ambiente, std::int64_t empresaId,
                                                const std::string& filtro) {
    ConsultaNotas consulta;
    consulta.ambiente = ambiente;
    consulta.empresaId = empresaId;
    const std::string q(texto::aparar(filtro));
    // Text made only of blanks counts as no search: both criteria stay unset and just the company
    // and environment restrict the query.
    if (q.empty()) {
        return consulta;
    }
    if (std::regex_match(q, competenciaRe())) {
        consulta.competencia = q;
    } else {
        consulta.tomador = q;
    }
    return consulta;
}

void NotasListController::onInit() {
    if (_servicos.observador) {
        QPointer<NotasListController> guarda(this);
        _inscricaoRota = _servicos.observador->inscrever(_servicos.pagina, [guarda] {
            if (guarda) {
                guarda->carregar();
            }
        });
    }
    // The first value comes at once (on the pool: it may be the process's first query), the
    // next ones whenever the active company or its environment changes.
    QPointer<NotasListController> guarda(this);
    // The pool task works on its own shared pointer to the repository instead of reaching through
    // the controller.
    auto empresas = _servicos.empresas;
    ExecutorDominio::executar(
        this,
        [empresas, guarda] {
            return std::make_shared<Observacao>(
                empresas->observarAtiva([guarda](const std::optional<Empresa>& e) {
                    // The change is handed to the UI thread because aplicarEmpresa writes members
                    // and emits signals that the page reads there.
                    ExecutorDominio::naThreadDaInterface(guarda, [guarda, e] { guarda->aplicarEmpresa(e); });
                }));
        },
        [this](std::shared_ptr<Observacao> observacao) {
            // The page may have closed while the subscription was being made; onClose had nothing
            // to cancel then, so the late handle is not kept.
            if (!_fechado) {
                _observacaoEmpresa = std::move(observacao);
            }
        },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

void NotasListController::onClose() {
    // Set first, so that a company change or a debounced search already on its way finds the page
    // closed and does nothing.
    _fechado = true;
    _servicos.temporizador->cancelar();
    if (_observacaoEmpresa) {
        _observacaoEmpresa->cancelar();
    }
    _inscricaoRota = {};
}

void NotasListController::aplicarEmpresa(const std::optional<Empresa>& empresa) {
    if (_fechado) {
        return;
    }
    _empresaId = empresa ? std::optional(empresa->id) : std::nullopt;
    // With no active company the environment returns to 2, the member's initial value. Company and
    // environment are both set before carregar, which reads them to build the query.
    definirAmbiente(empresa ? empresa->ambienteAtivo : 2);
    carregar();
}

void NotasListController::carregar(std::function<void()> aoConcluir) {
    // Each load takes a new number. If load 5 starts while load 4 is pending, the callback of 4
    // finds 4 != 5 and returns, leaving the loading flag, the error and its own aoConcluir
    // untouched.
    const std::uint64_t geracao = ++_geracao;
    definirCarregando(true);
    definirErro({});
    // Stays empty while no company is known; the model is restarted all the same, so this load
    // also ends through the callback.
    std::optional<ConsultaNotas> consulta;
    if (_empresaId) {
        consulta = consultaPara(_ambiente, *_empresaId, _filtro);
    }
    _modelo.reiniciar(consulta, [this, geracao, aoConcluir](std::exception_ptr falha) {
        if (geracao != _geracao) {
            return;
        }
        if (falha) {
            AppLogger().error("[NotasListController] carregar: " + textoDaFalha(falha));
            definirErro(textoDaFalha(falha));
        }
        definirCarregando(false);
        if (aoConcluir) {
            aoConcluir();
        }
    });
}

void NotasListController::buscar(const QString& texto, std::function<void()> aoConcluir) {
    // Drops a pending debounced search, which would otherwise fire later and put an older text
    // back in the filter.
    _servicos.temporizador->cancelar();
    definirFiltro(texto.toStdString());
    carregar(std::move(aoConcluir));
}

void NotasListController::buscarDinamico(const QString& texto) {
    QPointer<NotasListController> guarda(this);
    const std::string valor = texto.toStdString();
    _servicos.temporizador->agendar(kDebounce, [guarda, valor] {
        // The timer can fire after the page was destroyed or closed, so both are checked before
        // the filter changes.
        if (guarda && !guarda->_fechado) {
            guarda->definirFiltro(valor);
            guarda->carregar();
        }
    });
}

void NotasListController::limparFiltro() {
    _servicos.temporizador->cancelar();
    definirFiltro({});
    carregar();
}

QString NotasListController::statusLabel(int status) const {
    return QString::fromStdString(rotuloStatusNota(status));
}

void NotasListController::abrirNota(qint64 id) {
    emit rotaSolicitada(AppRoutes::notaDetalheFor(id), {});
}

void NotasListController::emitirNova() {
    emit rotaSolicitada(AppRoutes::emissao, {});
}

void NotasListController::exportar() {
    emit rotaSolicitada(AppRoutes::exportacao, {});
}

void NotasListController::acaoDoVazio() {
    // Uses the same test as acaoVazio, so the button does what its label says.
    if (buscaAtiva()) {
        limparFiltro();
    } else {
        emitirNova();
    }
}

void NotasListController::sincronizar(std::function<void(const QString&)> aoConcluir) {
    // A refused call returns without running aoConcluir or emitting sincronizacaoConcluida.
    if (!podeSincronizar()) {
        return;
    }
    definirSincronizando(true);
    definirProgressoSincronizacao("Sincronizando com o Sistema Nacional...");
    QPointer<NotasListController> guarda(this);
    auto servico = _servicos.sincronizacao;
    // Shared by the success and failure paths. The sync state is cleared before the reload and the
    // signal, so a listener already sees podeSincronizar true again.
    const auto concluir = [this, aoConcluir](const std::string& mensagem, bool houveMudanca) {
        definirProgressoSincronizacao({});
        definirSincronizando(false);
        if (houveMudanca && !_fechado) {
            carregar();
        }
        const QString texto = QString::fromStdString(mensagem);
        emit sincronizacaoConcluida(texto);
        if (aoConcluir) {
            aoConcluir(texto);
        }
    };
    ExecutorDominio::executar(
        this,
        [servico, guarda] {
            // Progress is posted from the pool thread in order, so it always precedes the end.
            return servico->sincronizar([guarda](const SincronizacaoProgresso& progresso) {
                // The text is built on the pool thread and captured by value, so the progress
                // object is not needed once the callback returns.
                ExecutorDominio::naThreadDaInterface(guarda, [guarda, texto = textoProgresso(progresso)] {
                    if (guarda->_sincronizando) {
                        guarda->definirProgressoSincronizacao(texto);
                    }
                });
            });
        },
        [concluir](const SincronizacaoResumo& resumo) {
            // Judged apart from the error, since a sync can stop after storing some notes: with 3
            // imported and an error, the list reloads and the message is the error instead of the
            // summary.
            const bool houveMudanca = resumo.notasImportadas > 0 || resumo.cancelamentosAtualizados > 0;
            if (resumo.erro) {
                AppLogger().error("[NotasListController] sincronizar: " + *resumo.erro);
            }
            concluir(resumo.erro.value_or(textoResumo(resumo)), houveMudanca);
        },
        [concluir](std::exception_ptr falha) {
            AppLogger().error("[NotasListController] sincronizar: " + textoDaFalha(falha));
            // An exception brings no summary to count changes from, so the list is not reloaded.
            concluir(textoDaFalha(falha), false);
        });
}

std::string NotasListController::filtroAparado() const {
    // Trimmed as in consultaPara, so the empty-state texts and the query agree on whether a search
    // is in force.
    return std::string(texto::aparar(_filtro));
}

bool NotasListController::buscaAtiva() const {
    return !filtroAparado().empty();
}

QString NotasListController::tituloVazio() const {
    return buscaAtiva() ? QStringLiteral("Nenhuma nota para \"") + QString::fromStdString(filtroAparado()) +
                              QStringLiteral("\"")
                        : QStringLiteral("Nenhuma nota encontrada");
}

QString NotasListController::mensagemVazio() const {
    return buscaAtiva() ? QStringLiteral("Ajuste a busca ou limpe o filtro.")
                        : QStringLiteral("Emita sua primeira NFS-e para começar.");
}

QString NotasListController::acaoVazio() const {
    return buscaAtiva() ? QStringLiteral("Limpar busca") : QStringLiteral("Emitir primeira nota");
}

void NotasListController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void NotasListController::definirErro(std::string texto) {
    if (_erro != texto) {
        _erro = std::move(texto);
        emit erroChanged();
    }
}

// Only stores the text and notifies; callers follow it with carregar to apply the new filter.
void NotasListController::definirFiltro(std::string texto) {
    if (_filtro != texto) {
        _filtro = std::move(texto);
        emit filtroChanged();
    }
}

void NotasListController::definirSincronizando(bool valor) {
    if (_sincronizando != valor) {
        _sincronizando = valor;
        emit sincronizandoChanged();
    }
}

void NotasListController::definirProgressoSincronizacao(std::string texto) {
    if (_progressoSincronizacao != texto) {
        _progressoSincronizacao = std::move(texto);
        emit progressoSincronizacaoChanged();
    }
}

void NotasListController::definirAmbiente(int valor) {
    if (_ambiente != valor) {
        _ambiente = valor;
        emit ambienteChanged();
    }
}

}  // namespace quenora
