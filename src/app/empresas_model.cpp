/*
 * Presents a vector of companies to Qt views as a flat list, one row per company in the vector's
 * order, with the label texts built on request rather than stored. Rows change only through
 * definir, which swaps the whole vector inside a model reset, and the role names let QML delegates
 * reach the values that data computes.
 */
#include "app/empresas_model.h"

namespace quenora {

int EmpresasModel::rowCount(const QModelIndex& pai) const {
    // A valid parent is itself a row, and rows have no children in a flat list.
    return pai.isValid() ? 0 : static_cast<int>(_empresas.size());
}

QVariant EmpresasModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= rowCount()) {
        return {};
    }
    const Empresa& empresa = _empresas[static_cast<std::size_t>(indice.row())];
    const QString razao = QString::fromStdString(empresa.razaoSocial);
    switch (papel) {
        case IdRole:
            return QVariant::fromValue<qint64>(empresa.id);
        case RazaoSocialRole:
            return razao;
        case CnpjRole:
            return QString::fromStdString(empresa.cnpj);
        case AtivaRole:
            return empresa.ativa;
        case SubtituloRole:
            return QStringLiteral("CNPJ ") + QString::fromStdString(empresa.cnpj);
        case DicaEditarRole:
            return QStringLiteral("Editar ") + razao;
        case DicaExcluirRole:
            return QStringLiteral("Excluir ") + razao;
        case AmbienteRole:
            return empresa.ambienteAtivo;
        default:
            return {};
    }
}

QHash<int, QByteArray> EmpresasModel::roleNames() const {
    return {{IdRole, "empresaId"},
            {RazaoSocialRole, "razaoSocial"},
            {CnpjRole, "cnpj"},
            {AtivaRole, "ativa"},
            {SubtituloRole, "subtitulo"},
            {DicaEditarRole, "dicaEditar"},
            {DicaExcluirRole, "dicaExcluir"},
            {AmbienteRole, "ambienteAtivo"}};
}

void EmpresasModel::definir(std::vector<Empresa> empresas) {
    if (empresas == _empresas) {
        return;
    }
    // The sizes must be compared before the move replaces the old list. Replacing 3 companies by 3
    // different ones resets the rows without quantidadeChanged; going from 3 to 2 does both.
    const bool mudouQuantidade = empresas.size() != _empresas.size();
    beginResetModel();
    _empresas = std::move(empresas);
    endResetModel();
    if (mudouQuantidade) {
        emit quantidadeChanged();
    }
}

}  // namespace quenora
