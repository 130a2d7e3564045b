/*
 * Feeds the service list screen and carries out removals. A load starts from the active-company
 * watcher or from a direct call, runs its queries through ExecutorDominio and ends in
 * definirLista() or definirErro(). A removal that goes through ends in a fresh load. Each load
 * takes a number from _geracao, and just the newest one may change the screen's state. The tasks
 * work on a copy of _servicos, whose shared pointers keep the repositories alive while they run.
 */
#include "ui/pages/servicos/servicos_list_controller.h"

#include <QJSEngine>

#include <utility>

#include "app/executor_dominio.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/remocao_cadastro.h"
#include "data/repositories/servico_repo.h"
#include "ui/components/remocao_helper.h"

namespace quenora {

ServicosListController::ServicosListController(Servicos servicos, QObject* pai)
    : QObject(pai), _servicos(std::move(servicos)), _modelo(this) {}

ServicosListController::~ServicosListController() = default;

void ServicosListController::onInit() {
    _empresaAtiva.iniciar(
        this, _servicos.empresas, [this] { carregar(); },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

void ServicosListController::onClose() {
    _empresaAtiva.encerrar();
}

void ServicosListController::carregar(std::function<void()> aoConcluir) {
    // Loads can overlap: if load 1 is still running when load 2 raises _geracao to 2, the answer
    // of load 1 no longer matches and is dropped, and load 2 is the one that clears _carregando.
    const auto geracao = ++_geracao;
    definirCarregando(true);
    definirErro({});
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this,
        [servicos]() -> std::vector<Servico> {
            const auto empresa = servicos.empresas->obterAtiva();
            return empresa ? servicos.servicos->listarAtivos(empresa->id) : std::vector<Servico>{};
        },
        [this, geracao, aoConcluir](std::vector<Servico> lista) {
            if (geracao == _geracao) {
                definirLista(std::move(lista));
                definirCarregando(false);
            }
            // Runs for a superseded load too; otherwise a removal waiting for its reload would get
            // no answer.
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            if (geracao == _geracao) {
                definirErro(textoDaFalha(falha));
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void ServicosListController::remover(std::int64_t id,
                                     std::function<void(std::optional<std::int64_t>)> aoConcluir) {
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this, [servicos, id] { return removerServicoSemNotas(*servicos.notas, *servicos.servicos, id); },
        [this, aoConcluir](std::optional<std::int64_t> contagem) {
            // A count means notes still use the service: nothing was removed, so there is nothing
            // to reload.
            if (contagem) {
                aoConcluir(contagem);
                return;
            }
            // The caller hears back once the reload has ended, and gets none whether or not that
            // reload succeeded.
            carregar([aoConcluir] { aoConcluir(std::nullopt); });
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            aoConcluir(std::nullopt);
        });
}

void ServicosListController::remover(qint64 id, const QJSValue& aoConcluir) {
    remover(static_cast<std::int64_t>(id), RemocaoHelper::respostaParaQml(aoConcluir));
}

void ServicosListController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void ServicosListController::definirErro(std::string valor) {
    if (_erro != valor) {
        _erro = std::move(valor);
        emit erroChanged();
    }
}

void ServicosListController::definirLista(std::vector<Servico> lista) {
    // The row count is compared apart from the rows: 3 services replaced by 3 others reset the
    // model without quantidadeChanged.
    const int antes = quantidade();
    _modelo.definir(std::move(lista));
    if (quantidade() != antes) {
        emit quantidadeChanged();
    }
}

}  // namespace quenora
