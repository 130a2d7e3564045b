/*
 * Turns the notes read through NotaRepo into formatted rows, with a spoken description of each,
 * for the list view. reiniciar opens a cursor for a query, reads its first page on the executor
 * and swaps cursor and rows in one model reset; buscarMais, which fetchMore also uses, appends the
 * next page from that cursor. Each request keeps a copy of _geracao, and a page asked for before a
 * newer reiniciar is dropped on arrival. Until a first page has installed a cursor, canFetchMore
 * is false and the view asks for nothing.
 */
#include "ui/pages/notas_list/notas_list_model.h"

#include <utility>

#include "app/executor_dominio.h"
#include "core/formatters/data_formatter.h"
#include "core/formatters/moeda_formatter.h"
#include "core/formatters/numero_nota.h"
#include "data/repositories/paginacao_notas.h"

namespace quenora {

namespace {

QString q(const std::string& texto) {
    return QString::fromStdString(texto);
}

// Chip colours: authorised in the theme's secondary container, rejected in the error
// container, cancelled on the surface, every other status on the chip's default.
QString corDoStatus(int status) {
    switch (status) {
        case 2:
            return QStringLiteral("#1B5E3A");
        case 3:
            return QStringLiteral("#F9DEDC");
        case 4:
            return QStringLiteral("#FFFFFF");
        default:
            return QStringLiteral("#E3E6EB");
    }
}

// Status 2 is the one dark chip, so it takes white text; the light backgrounds of the others need
// the near-black one to stay readable.
QString corDoTextoDoStatus(int status) {
    return status == 2 ? QStringLiteral("#FFFFFF") : QStringLiteral("#1A1C1E");
}

// A missing tomador is spoken as "não informado", since the dash that TomadorRole shows says
// little when read aloud. The issue date is left out altogether when there is none.
QString descricaoAcessivel(const NotaComTomador& linha) {
    const Nota& nota = linha.nota;
    QString texto = q(NumeroNota::tituloFalado(nota.chaveAcesso, nota.numeroDps)) +
                    QStringLiteral(". Tomador: ") +
                    (linha.tomadorNome ? q(*linha.tomadorNome) : QStringLiteral("não informado")) +
                    QStringLiteral(". Competência: ") + q(nota.competencia) + QStringLiteral(". Valor: ") +
                    q(MoedaFormatter::format(nota.valorCentavos)) + QStringLiteral(". Status: ") +
                    q(rotuloStatusNota(nota.status));
    if (nota.emitidaEm) {
        texto += QStringLiteral(". Emitida em ") + q(DataFormatter::formatDate(nota.emitidaEm));
    }
    return texto;
}

}  // namespace

NotasListModel::NotasListModel(std::shared_ptr<NotaRepo> repo, QObject* pai)
    : QAbstractListModel(pai), _repo(std::move(repo)) {}

NotasListModel::~NotasListModel() = default;

void NotasListModel::reiniciar(std::optional<ConsultaNotas> consulta,
                               std::function<void(std::exception_ptr)> aoConcluir) {
    // Raising the counter first makes the requests still in flight stale: if it was 4, this call
    // runs as 5 and a reply that carries 4 is ignored.
    const std::uint64_t geracao = ++_geracao;
    // A page under way for the older result will no longer clear this flag, because its generation
    // does not match, and buscarMais would refuse to run for as long as it stayed set.
    definirBuscandoPagina(false);
    auto aplicar = [this, geracao, aoConcluir](std::shared_ptr<PaginacaoNotas> paginacao,
                                               std::vector<NotaComTomador> pagina) {
        if (geracao != _geracao) {
            return;  // superseded by a newer search
        }
        const int antes = quantidade();
        // Cursor, rows and end flag change together inside the reset, so a view that reads the
        // model again at endResetModel finds them in agreement.
        beginResetModel();
        _paginacao = std::move(paginacao);
        _linhas = std::move(pagina);
        // Having no cursor counts as exhausted, which keeps an empty model from asking for pages.
        _esgotado = !_paginacao || _paginacao->esgotada();
        endResetModel();
        // Replacing 50 rows by 50 others emits nothing here; views learn of the new content from
        // the reset itself.
        if (antes != quantidade()) {
            emit quantidadeChanged();
        }
        if (aoConcluir) {
            aoConcluir(nullptr);
        }
    };
    if (!consulta) {
        // This path does not go through the executor, so aoConcluir runs before reiniciar returns.
        aplicar(nullptr, {});
        return;
    }
    auto repo = _repo;
    using Primeira = std::pair<std::shared_ptr<PaginacaoNotas>, std::vector<NotaComTomador>>;
    ExecutorDominio::executar(
        this,
        [repo, consulta = *consulta]() -> Primeira {
            // The new cursor travels with its first page and is installed only on success, so
            // after a failure the old rows still have the cursor they came from.
            auto paginacao = std::make_shared<PaginacaoNotas>(repo->paginar(consulta));
            auto pagina = paginacao->proxima(kTamanhoPagina);
            return {std::move(paginacao), std::move(pagina)};
        },
        [aplicar](Primeira primeira) mutable {
            aplicar(std::move(primeira.first), std::move(primeira.second));
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            if (geracao == _geracao && aoConcluir) {
                aoConcluir(falha);
            }
        });
}

void NotasListModel::buscarMais(std::function<void()> aoConcluir) {
    // One page at a time, as each proxima moves the shared cursor on. A refused call still reports
    // its end, so a caller waiting for aoConcluir is not left hanging.
    if (_buscandoPagina || _esgotado || !_paginacao) {
        if (aoConcluir) {
            aoConcluir();
        }
        return;
    }
    definirBuscandoPagina(true);
    const std::uint64_t geracao = _geracao;
    // This copy keeps the cursor alive while the page is read, even if reiniciar replaces
    // _paginacao meanwhile.
    auto paginacao = _paginacao;
    ExecutorDominio::executar(
        this, [paginacao] { return paginacao->proxima(kTamanhoPagina); },
        [this, geracao, paginacao, aoConcluir](std::vector<NotaComTomador> pagina) {
            if (geracao == _geracao) {
                definirBuscandoPagina(false);
                _esgotado = paginacao->esgotada();
                // With 50 rows and a page of 20, rows 50 to 69 are announced. An empty page would
                // give a last row before the first, which beginInsertRows does not accept.
                if (!pagina.empty()) {
                    const int inicio = quantidade();
                    beginInsertRows({}, inicio, inicio + static_cast<int>(pagina.size()) - 1);
                    _linhas.insert(_linhas.end(), std::make_move_iterator(pagina.begin()),
                                   std::make_move_iterator(pagina.end()));
                    endInsertRows();
                    emit quantidadeChanged();
                }
            }
            if (aoConcluir) {
                aoConcluir();
            }
        },
        [this, geracao, aoConcluir](std::exception_ptr falha) {
            // _esgotado and the cursor stay as they were, so the same request can be made again
            // after a failure.
            if (geracao == _geracao) {
                definirBuscandoPagina(false);
                emit falhaAoBuscarPagina(QString::fromStdString(textoDaFalha(falha)));
            }
            if (aoConcluir) {
                aoConcluir();
            }
        });
}

// The list is flat: a valid parent is one of its rows, and rows have no children.
int NotasListModel::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : quantidade();
}

bool NotasListModel::canFetchMore(const QModelIndex& pai) const {
    return !pai.isValid() && !_esgotado && !_buscandoPagina && _paginacao != nullptr;
}

void NotasListModel::fetchMore(const QModelIndex& pai) {
    if (!pai.isValid()) {
        buscarMais();
    }
}

QVariant NotasListModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() < 0 || indice.row() >= quantidade()) {
        return {};
    }
    const NotaComTomador& linha = _linhas[static_cast<std::size_t>(indice.row())];
    const Nota& nota = linha.nota;
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(nota.id);
        case TomadorRole:
            return QStringLiteral("Tomador: ") +
                   (linha.tomadorNome ? q(*linha.tomadorNome) : QStringLiteral("—"));
        case CompetenciaRole:
            return QStringLiteral("Competência: ") + q(nota.competencia);
        case ValorRole:
            return QStringLiteral("Valor: ") + q(MoedaFormatter::format(nota.valorCentavos));
        case EmitidaEmRole:
            return nota.emitidaEm
                       ? QStringLiteral("Emitida em: ") + q(DataFormatter::formatDate(nota.emitidaEm))
                       : QString();
        case StatusRole:
            return nota.status;
        case StatusLabelRole:
            return q(rotuloStatusNota(nota.status));
        case StatusCorRole:
            return corDoStatus(nota.status);
        case StatusCorTextoRole:
            return corDoTextoDoStatus(nota.status);
        case AcessibilidadeRole:
            return descricaoAcessivel(linha);
        case TituloRole:
            return q(NumeroNota::titulo(nota.chaveAcesso, nota.numeroDps));
        default:
            return {};
    }
}

// Delegates bind to these names, so a name changed here has to change in the QML too.
QHash<int, QByteArray> NotasListModel::roleNames() const {
    return {{IdRole, "notaId"},
            {TomadorRole, "tomador"},
            {CompetenciaRole, "competencia"},
            {ValorRole, "valor"},
            {EmitidaEmRole, "emitidaEm"},
            {StatusRole, "status"},
            {StatusLabelRole, "statusLabel"},
            {StatusCorRole, "statusCor"},
            {StatusCorTextoRole, "statusCorTexto"},
            {AcessibilidadeRole, "acessibilidade"},
            {TituloRole, "titulo"}};
}

void NotasListModel::definirBuscandoPagina(bool valor) {
    if (_buscandoPagina != valor) {
        _buscandoPagina = valor;
        emit buscandoPaginaChanged();
    }
}

}  // namespace quenora
