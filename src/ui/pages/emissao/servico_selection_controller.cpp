/*
 * Offers a list of services to a view and keeps at most one of them chosen. carregar fills the
 * list through ExecutorDominio and swaps it in under a model reset; selecionar and restaurar mark
 * an entry and remember what it fills into the form. The next selecionar compares the form with
 * that memory to decide which fields it may overwrite. restaurar searches the loaded list, so it
 * has an effect only after carregar has delivered. The choice is kept by id, not by row, and so
 * survives a reload.
 */
#include "ui/pages/emissao/servico_selection_controller.h"

#include "app/executor_dominio.h"
#include "core/formatters/moeda_formatter.h"
#include "core/logging/app_logger.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/servico_repo.h"

namespace quenora {

ServicoSelectionController::ServicoSelectionController(std::shared_ptr<ServicoRepo> servicos,
                                                       std::shared_ptr<EmpresaRepo> empresas, QObject* pai)
    : QAbstractListModel(pai), _servicos(std::move(servicos)), _empresas(std::move(empresas)) {}

int ServicoSelectionController::rowCount(const QModelIndex& pai) const {
    // A flat list: only the invisible root has rows, so a valid parent reports none.
    return pai.isValid() ? 0 : static_cast<int>(_lista.size());
}

QVariant ServicoSelectionController::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= static_cast<int>(_lista.size())) {
        return {};
    }
    const Servico& s = _lista[static_cast<std::size_t>(indice.row())];
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(s.id);
        case DescricaoRole:
            return QString::fromStdString(s.descricao);
        case SubtituloRole: {
            std::string subtitulo = "NBS: " + s.codigoNbs;
            // A default value of 0 leaves the subtitle with the NBS code alone.
            if (s.valorPadraoCentavos >= 1) {
                subtitulo += " • " + MoedaFormatter::format(s.valorPadraoCentavos);
            }
            return QString::fromStdString(subtitulo);
        }
        case SelecionadoRole:
            // With nothing chosen the optional is empty and equals no id, so no row is marked.
            return _selecionadoId == s.id;
        default:
            return {};
    }
}

QHash<int, QByteArray> ServicoSelectionController::roleNames() const {
    return {{IdRole, "servicoId"},
            {DescricaoRole, "descricao"},
            {SubtituloRole, "subtitulo"},
            {SelecionadoRole, "selecionado"}};
}

void ServicoSelectionController::carregar(std::function<void()> aoConcluir) {
    auto servicos = _servicos;
    auto empresas = _empresas;
    // Numbers this request. If loads 1 and 2 overlap and 1 answers last, 1 no longer equals
    // _geracao and its list is dropped, though its aoConcluir still runs.
    const std::uint64_t geracao = ++_geracao;
    ExecutorDominio::executar(
        this,
        [servicos, empresas] {
            const auto empresa = empresas->obterAtiva();
            return empresa ? servicos->listarAtivos(empresa->id) : std::vector<Servico>{};
        },
        [this, geracao, aoConcluir](std::vector<Servico> lista) {
            if (geracao == _geracao) {
                // Compared before the move below, which takes the contents out of `lista`.
                const bool mudouQuantidade = lista.size() != _lista.size();
                beginResetModel();
                _lista = std::move(lista);
                endResetModel();
                if (mudouQuantidade) {
                    emit quantidadeChanged();
                }
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [aoConcluir](std::exception_ptr falha) {
            AppLogger().error("[ServicoSelection] lista não carregada: " + textoDaFalha(falha));
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

namespace {

// Zero or less means the service has no default value.
std::optional<std::int64_t> valorPadrao(const Servico& servico) {
    return servico.valorPadraoCentavos > 0 ? std::optional(servico.valorPadraoCentavos) : std::nullopt;
}

}  // namespace

std::optional<ServicoSelectionController::Efeito> ServicoSelectionController::selecionar(
    const Servico& servico, const std::string& descricaoAtual, std::int64_t valorAtualCentavos) {
    if (_selecionadoId == servico.id) {
        return std::nullopt;
    }
    // An empty field, or one that still equals the last fill, belongs to the service and may be
    // replaced.
    const bool descricaoDoServico =
        descricaoAtual.empty() || (_preenchido && _preenchido->descricao == descricaoAtual);
    // If the previous service filled 15000 and the form still holds 15000, the value is replaced;
    // a typed 20000 is kept. A previous service without a value has an empty optional here, so
    // only a zero in the form counts as free.
    const bool valorDoServico =
        valorAtualCentavos == 0 || (_preenchido && _preenchido->valorCentavos == valorAtualCentavos);
    const auto valorNovo = valorPadrao(servico);

    Efeito efeito{servico.codigoNbs, servico.codigoTributacaoNacionalIss, std::nullopt, std::nullopt};
    if (descricaoDoServico) {
        efeito.descricao = servico.descricao;
    } else {
        // The flag is raised only when the kept text really differs from the service's own.
        efeito.descricaoMantida = descricaoAtual != servico.descricao;
    }
    if (valorDoServico) {
        // The previous service's value never stays on a service without one.
        efeito.valorCentavos = valorNovo.value_or(0);
    } else {
        // A service without a default value has nothing to compare, so no flag is raised for it.
        efeito.valorMantido = valorNovo && *valorNovo != valorAtualCentavos;
    }
    definirSelecao(servico.id);
    // Remembers what the service offers, even for a field the user kept, because the next choice
    // compares against it.
    _preenchido = Preenchido{servico.descricao, valorNovo};
    return efeito;
}

// A note records its catalogue entry when it was made from one; older notes are matched by
// their codes, preferring the entry with the note's description, and only when that is unambiguous.
const Servico* ServicoSelectionController::servicoDaNota(const Nota& nota) const {
    // An id that is not in the loaded list falls through to the match by codes.
    if (nota.servicoId) {
        for (const Servico& s : _lista) {
            if (s.id == *nota.servicoId) {
                return &s;
            }
        }
    }
    std::vector<const Servico*> mesmosCodigos;
    for (const Servico& s : _lista) {
        if (s.codigoNbs == nota.codigoNbs && s.codigoTributacaoNacionalIss == nota.codigoTribIss) {
            if (s.descricao == nota.descricaoServico) {
                return &s;
            }
            mesmosCodigos.push_back(&s);
        }
    }
    return mesmosCodigos.size() == 1 ? mesmosCodigos.front() : nullptr;
}

void ServicoSelectionController::restaurar(const Nota& nota) {
    // Without a match, the current choice and _preenchido stay as they are.
    if (const Servico* servico = servicoDaNota(nota)) {
        definirSelecao(servico->id);
        _preenchido = Preenchido{servico->descricao, valorPadrao(*servico)};
    }
}

void ServicoSelectionController::limpar() {
    definirSelecao(std::nullopt);
    _preenchido.reset();
}

void ServicoSelectionController::definirSelecao(std::optional<std::int64_t> id) {
    if (_selecionadoId == id) {
        return;
    }
    const auto anterior = _selecionadoId;
    _selecionadoId = id;
    for (std::size_t i = 0; i < _lista.size(); ++i) {
        // Touches the row that loses the mark and the one that gains it; an empty optional matches
        // neither.
        if (_lista[i].id == anterior || _lista[i].id == id) {
            const QModelIndex linha = index(static_cast<int>(i));
            emit dataChanged(linha, linha, {SelecionadoRole});
        }
    }
    emit selecaoChanged();
}

}  // namespace quenora
