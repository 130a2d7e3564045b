/*
 * Drives the customer list: a company change, a debounced search or a finished removal leads to
 * `carregar`, which copies the services and the filter, queries through ExecutorDominio and passes
 * the answer to the model. `_geracao` ties an answer to the request that asked for it. The setters
 * compare before they emit, so bindings are woken by real changes.
 */
#include "ui/pages/tomadores/tomadores_list_controller.h"

#include <QJSEngine>

#include <algorithm>
#include <utility>

#include "app/executor_dominio.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/remocao_cadastro.h"
#include "data/repositories/tomador_repo.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "ui/components/remocao_helper.h"

namespace quenora {

TomadoresListController::TomadoresListController(Servicos servicos,
                                                 std::unique_ptr<TemporizadorDebounce> temporizador,
                                                 QObject* pai)
    : QObject(pai),
      _servicos(std::move(servicos)),
      _temporizador(temporizador ? std::move(temporizador) : TemporizadorDebounce::comQTimer()),
      _modelo(this) {}

TomadoresListController::~TomadoresListController() = default;

void TomadoresListController::onInit() {
    _empresaAtiva.iniciar(
        this, _servicos.empresas, [this] { carregar(); },
        [this](std::exception_ptr falha) { definirErro(textoDaFalha(falha)); });
}

void TomadoresListController::onClose() {
    // A search still waiting for its delay would otherwise start a load on a closed page.
    _temporizador->cancelar();
    _empresaAtiva.encerrar();
}

void TomadoresListController::carregar(std::function<void()> aoConcluir) {
    // Taken before the call: with loads 4 and 5 running `_geracao` is 5, so answer 4 touches
    // neither the list, the error nor the busy flag.
    const auto geracao = ++_geracao;
    definirCarregando(true);
    definirErro({});
    // Copies for the query lambda, which reads no member of the controller; `_filtro` may change
    // while it runs.
    auto servicos = _servicos;
    const std::string filtro = _filtro.toStdString();
    ExecutorDominio::executar(
        this,
        [servicos, filtro]() -> Carga {
            const auto empresa = servicos.empresas->obterAtiva();
            // No active company is an empty list, not a failure.
            if (!empresa) {
                return {};
            }
            Carga carga{filtro.empty() ? servicos.tomadores->listarAtivos(empresa->id)
                                       : servicos.tomadores->buscar(filtro, empresa->id),
                        {}};
            const bool semNif =
                std::any_of(carga.tomadores.begin(), carga.tomadores.end(),
                            [](const Tomadore& t) { return t.exterior() && t.documento.empty(); });
            // The country table is read when at least one customer abroad has no document, since
            // no other row shows a country.
            if (semNif && servicos.tabelas) {
                for (const auto& pais : *servicos.tabelas->paises()) {
                    carga.nomesPaises.emplace(pais.codigo, pais.descricao);
                }
            }
            return carga;
        },
        [this, geracao, aoConcluir](Carga lista) {
            if (geracao == _geracao) {
                definirLista(std::move(lista));
                definirCarregando(false);
            }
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

void TomadoresListController::filtrarDinamico(const QString& texto) {
    _temporizador->reiniciar(kDebounceBusca, [this, texto] {
        // Text typed back to the current filter emits nothing but still reloads.
        if (_filtro != texto) {
            _filtro = texto;
            emit filtroChanged();
        }
        carregar();
    });
}

void TomadoresListController::remover(std::int64_t id,
                                      std::function<void(std::optional<std::int64_t>)> aoConcluir) {
    auto servicos = _servicos;
    ExecutorDominio::executar(
        this, [servicos, id] { return removerTomadorSemNotas(*servicos.notas, *servicos.tomadores, id); },
        [this, aoConcluir](std::optional<std::int64_t> contagem) {
            // Notes stand in the way, so nothing was removed and the list needs no reload.
            if (contagem) {
                aoConcluir(contagem);
                return;
            }
            // The answer waits for the reload, so the caller finds the row gone. A reload that
            // fails still answers none and leaves its reason in `erro`.
            carregar([aoConcluir] { aoConcluir(std::nullopt); });
        },
        [this, aoConcluir](std::exception_ptr falha) {
            definirErro(textoDaFalha(falha));
            aoConcluir(std::nullopt);
        });
}

void TomadoresListController::remover(qint64 id, const QJSValue& aoConcluir) {
    remover(static_cast<std::int64_t>(id), RemocaoHelper::respostaParaQml(aoConcluir));
}

void TomadoresListController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void TomadoresListController::definirErro(std::string valor) {
    if (_erro != valor) {
        _erro = std::move(valor);
        emit erroChanged();
    }
}

void TomadoresListController::definirLista(Carga carga) {
    // Compares counts: new rows in the same number emit nothing here, and the model's reset tells
    // the view.
    const int antes = quantidade();
    _modelo.definir(std::move(carga.tomadores), std::move(carga.nomesPaises));
    if (quantidade() != antes) {
        emit quantidadeChanged();
    }
}

}  // namespace quenora
