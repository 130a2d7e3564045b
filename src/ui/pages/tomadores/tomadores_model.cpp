/*
 * Serves the customers to a view by row and role and works out the text of the document role.
 * `definir` swaps the rows and the country names in one reset, and `documento` later looks a
 * country code up in those names.
 */
#include "ui/pages/tomadores/tomadores_model.h"

#include <utility>

namespace quenora {

// The list is flat: a valid parent is a row, and a row has no children.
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
            return documento(t);
        default:
            return {};
    }
}

QHash<int, QByteArray> TomadoresModel::roleNames() const {
    return {{IdRole, "tomadorId"}, {NomeRole, "nomeRazaoSocial"}, {DocumentoRole, "documento"}};
}

QString TomadoresModel::documento(const Tomadore& t) const {
    if (!t.exterior()) {
        return QString::fromStdString(t.documento);
    }
    if (!t.documento.empty()) {
        return QStringLiteral("NIF ") + QString::fromStdString(t.documento);
    }
    const std::string codigo = t.paisIso.value_or("");
    const auto nome = _nomesPaises.find(codigo);
    return QString::fromStdString(nome == _nomesPaises.end() ? codigo : nome->second);
}

bool TomadoresModel::definir(std::vector<Tomadore> tomadores,
                             std::map<std::string, std::string> nomesPaises) {
    // The names are compared too, because new names change what an unchanged row shows.
    if (tomadores == _linhas && nomesPaises == _nomesPaises) {
        return false;
    }
    // Both members change inside the reset, so the view reads new rows together with their names.
    beginResetModel();
    _linhas = std::move(tomadores);
    _nomesPaises = std::move(nomesPaises);
    endResetModel();
    return true;
}

}  // namespace quenora
