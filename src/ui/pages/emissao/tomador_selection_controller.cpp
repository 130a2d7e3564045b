/*
 * Feeds a view with customer rows and holds the chosen customer as an id plus a name. carregar and
 * buscar both go through consultar, so they share one request counter and one loading flag, and
 * the newest request decides what the list shows. The choice lives apart from the list: it stays,
 * with its name, when a later search no longer contains that customer. The loading flag and the
 * choice change only through their definir methods, which stay silent when nothing changed.
 */
#include "ui/pages/emissao/tomador_selection_controller.h"

#include "app/executor_dominio.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/tomador_repo.h"

namespace quenora {

TomadorSelectionController::TomadorSelectionController(std::shared_ptr<TomadorRepo> tomadores,
                                                       std::shared_ptr<EmpresaRepo> empresas, QObject* pai)
    : QAbstractListModel(pai), _tomadores(std::move(tomadores)), _empresas(std::move(empresas)) {}

int TomadorSelectionController::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : static_cast<int>(_lista.size());
}

QVariant TomadorSelectionController::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= static_cast<int>(_lista.size())) {
        return {};
    }
    const Tomadore& t = _lista[static_cast<std::size_t>(indice.row())];
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(t.id);
        case NomeRole:
            return QString::fromStdString(t.nomeRazaoSocial);
        case DocumentoRole:
            return QString::fromStdString(t.documento);
        case SelecionadoRole:
            return _selecionadoId == t.id;
        default:
            return {};
    }
}

QHash<int, QByteArray> TomadorSelectionController::roleNames() const {
    return {{IdRole, "tomadorId"},
            {NomeRole, "nome"},
            {DocumentoRole, "documento"},
            {SelecionadoRole, "selecionado"}};
}

void TomadorSelectionController::carregar(std::function<void()> aoConcluir) {
    // The query captures the shared pointers instead of this, so the repositories live as long as
    // the query does.
    auto tomadores = _tomadores;
    auto empresas = _empresas;
    consultar(
        [tomadores, empresas] {
            const auto empresa = empresas->obterAtiva();
            return empresa ? tomadores->listarAtivos(empresa->id) : std::vector<Tomadore>{};
        },
        std::move(aoConcluir));
}

void TomadorSelectionController::buscar(const QString& texto) {
    // The trim serves this test only: a field of spaces reloads the whole list, while other text
    // reaches the repository with its spaces intact.
    if (texto.trimmed().isEmpty()) {
        carregar();
        return;
    }
    auto tomadores = _tomadores;
    auto empresas = _empresas;
    const std::string termo = texto.toStdString();
    consultar(
        [tomadores, empresas, termo] {
            // The active company is looked up when the query runs, not when the text was typed.
            const auto empresa = empresas->obterAtiva();
            return empresa ? tomadores->buscar(termo, empresa->id) : std::vector<Tomadore>{};
        },
        {});
}

void TomadorSelectionController::consultar(std::function<std::vector<Tomadore>()> consulta,
                                           std::function<void()> aoConcluir) {
    // Typing "a" and then "an" makes requests 1 and 2. If 1 answers after 2 was asked for, its
    // rows are dropped and the loading flag stays on for 2.
    const std::uint64_t geracao = ++_geracao;
    definirCarregando(true);
    ExecutorDominio::executar(
        this, std::move(consulta),
        [this, geracao, aoConcluir](std::vector<Tomadore> lista) {
            if (geracao == _geracao) {
                // The rows go in before the flag drops, so whoever reacts to the end of loading
                // finds the new list.
                aplicarLista(std::move(lista));
                definirCarregando(false);
            }
            // Runs for an overtaken request too, so a caller can't assume that the list holds its
            // own result.
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            // The list stays as it was; the failure is logged, not shown.
            AppLogger().error("[TomadorSelection] lista não carregada: " + textoDaFalha(falha));
            // A failed old request must not end the loading state of a newer one.
            if (geracao == _geracao) {
                definirCarregando(false);
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void TomadorSelectionController::aplicarLista(std::vector<Tomadore> lista) {
    // Taken before the move, which empties the parameter.
    const bool mudouQuantidade = lista.size() != _lista.size();
    beginResetModel();
    _lista = std::move(lista);
    endResetModel();
    if (mudouQuantidade) {
        emit quantidadeChanged();
    }
}

void TomadorSelectionController::selecionarIndice(int indice) {
    // The index comes from the view and may be -1 or lie past the end of a list that has since
    // shrunk; both are ignored.
    if (indice >= 0 && indice < static_cast<int>(_lista.size())) {
        selecionar(_lista[static_cast<std::size_t>(indice)]);
    }
}

void TomadorSelectionController::selecionar(const Tomadore& tomador) {
    // Hands over the id and a converted copy of the name, so the choice does not depend on the
    // row, which the next list replaces.
    definirSelecao(tomador.id, QString::fromStdString(tomador.nomeRazaoSocial));
}

void TomadorSelectionController::carregarNomePorId(std::int64_t id, std::function<void()> aoConcluir) {
    auto tomadores = _tomadores;
    ExecutorDominio::executar(
        this, [tomadores, id] { return tomadores->obterPorId(id); },
        [this, id, aoConcluir](std::optional<Tomadore> tomador) {
            // A customer whose row is gone is still selected by id: temSelecionado is true while
            // the name is empty.
            definirSelecao(id, tomador ? QString::fromStdString(tomador->nomeRazaoSocial) : QString());
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, id, aoConcluir](std::exception_ptr falha) {
            AppLogger().error("[TomadorSelection] tomador " + std::to_string(id) +
                              " não carregado: " + textoDaFalha(falha));
            // A failed read keeps the id chosen as well; only the name is missing.
            definirSelecao(id, {});
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

void TomadorSelectionController::limpar() {
    definirSelecao(std::nullopt, {});
}

void TomadorSelectionController::definirCarregando(bool valor) {
    if (_carregando != valor) {
        _carregando = valor;
        emit carregandoChanged();
    }
}

void TomadorSelectionController::definirSelecao(std::optional<std::int64_t> id, QString nome) {
    // Both parts are compared because the name can change under the same id, for example from
    // empty to the stored one, and the view must then hear of it.
    if (_selecionadoId == id && _selecionadoNome == nome) {
        return;
    }
    const auto anterior = _selecionadoId;
    _selecionadoId = id;
    _selecionadoNome = std::move(nome);
    // Only the rows whose mark changed are redrawn.
    for (std::size_t i = 0; i < _lista.size(); ++i) {
        if (_lista[i].id == anterior || _lista[i].id == id) {
            const QModelIndex linha = index(static_cast<int>(i));
            emit dataChanged(linha, linha, {SelecionadoRole});
        }
    }
    emit selecaoChanged();
}

}  // namespace quenora
