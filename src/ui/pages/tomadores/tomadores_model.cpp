#include "ui/pages/tomadores/tomadores_model.h"

#include <utility>

namespace quenora {

int TomadoresModel::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : static_cast<int>(_linhas.size());
}

QVariant TomadoresModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() < 0 || indice.row() >= rowCount()) {
        return {};
    }
    const Tomadore& t = _linhas[static_cast<std::size_t>(indice.row())];
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(t.id);
        case NomeRole:
        case Qt::DisplayRole:
            return QString::fromStdString(t.nomeRazaoSocial);
        case DocumentoRole:
            return QString::fromStdString(t.documento);
        default:
            return {};
    }
}

QHash<int, QByteArray> TomadoresModel::roleNames() const {
    return {{IdRole, "tomadorId"}, {NomeRole, "nomeRazaoSocial"}, {DocumentoRole, "documento"}};
}

bool TomadoresModel::definir(std::vector<Tomadore> tomadores) {
    if (tomadores == _linhas) {
        return false;
    }
    beginResetModel();
    _linhas = std::move(tomadores);
    endResetModel();
    return true;
}

}  // namespace quenora
