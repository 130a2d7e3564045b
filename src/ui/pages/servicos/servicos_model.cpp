/*
 * Serves the service rows to QML views through named roles, turning the stored strings and cents
 * into display text on each read. Rows change as a whole through definir(), which tells the views
 * with a model reset.
 */
#include "ui/pages/servicos/servicos_model.h"

#include <utility>

#include "core/formatters/moeda_formatter.h"

namespace quenora {

int ServicosModel::rowCount(const QModelIndex& pai) const {
    // A flat list: a valid parent is itself a row and has no children.
    return pai.isValid() ? 0 : static_cast<int>(_linhas.size());
}

QVariant ServicosModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() < 0 || indice.row() >= rowCount()) {
        return {};
    }
    const Servico& s = _linhas[static_cast<std::size_t>(indice.row())];
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(s.id);
        case DescricaoRole:
        case Qt::DisplayRole:
            return QString::fromStdString(s.descricao);
        case CodigoNbsRole:
            return QString::fromStdString(s.codigoNbs);
        case ValorRole:
            // Zero means no default value and gives empty text; 1 cent is already formatted.
            return s.valorPadraoCentavos > 0
                       ? QString::fromStdString(MoedaFormatter::format(s.valorPadraoCentavos))
                       : QString();
        default:
            return {};
    }
}

QHash<int, QByteArray> ServicosModel::roleNames() const {
    return {{IdRole, "servicoId"},
            {DescricaoRole, "descricao"},
            {CodigoNbsRole, "codigoNbs"},
            {ValorRole, "valor"}};
}

bool ServicosModel::definir(std::vector<Servico> servicos) {
    // A reset makes views rebuild their delegates, so an unchanged reload is stopped here.
    if (servicos == _linhas) {
        return false;
    }
    beginResetModel();
    _linhas = std::move(servicos);
    endResetModel();
    return true;
}

}  // namespace quenora
