/*
 * Presents the comparison rows as a flat list model and records which ones the user accepts. Rows
 * arrive as maps with the keys that paraMapa writes, and data reads the same keys back; _aceitos
 * runs parallel to _campos, one mark per row. definirAceito changes a mark, and aceitos turns the
 * marks back into labels.
 */
#include "ui/pages/configuracao/comparativo_campos_model.h"

namespace quenora {

QVariantMap ComparativoCamposModel::paraMapa(const ComparativoCampo& campo) {
    return {{QStringLiteral("rotulo"), QString::fromStdString(campo.rotulo)},
            {QStringLiteral("valorAtual"), QString::fromStdString(campo.valorAtual)},
            {QStringLiteral("valorXml"), QString::fromStdString(campo.valorXml)},
            {QStringLiteral("divergente"), campo.divergente}};
}

QVariantList ComparativoCamposModel::paraLista(const std::vector<ComparativoCampo>& campos) {
    QVariantList lista;
    for (const auto& campo : campos) {
        lista.append(paraMapa(campo));
    }
    return lista;
}

void ComparativoCamposModel::definirCampos(const QVariantList& campos) {
    // An equal list returns early, which also preserves the marks already set.
    if (campos == _campos) {
        return;
    }
    beginResetModel();
    _campos = campos;
    // Marks belong to row positions, so a new list starts with all of them cleared; resizing
    // inside the reset keeps both containers the same length for views that read after
    // endResetModel.
    _aceitos.assign(static_cast<std::size_t>(campos.size()), false);
    endResetModel();
    emit camposChanged();
}

int ComparativoCamposModel::rowCount(const QModelIndex& pai) const {
    // The list is flat, so a valid parent has 0 rows.
    return pai.isValid() ? 0 : static_cast<int>(_campos.size());
}

QVariant ComparativoCamposModel::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid() || indice.row() >= rowCount()) {
        return {};
    }
    const QVariantMap campo = _campos.at(indice.row()).toMap();
    switch (papel) {
        case rotuloRole:
            return campo.value(QStringLiteral("rotulo"));
        case valorAtualRole:
            return campo.value(QStringLiteral("valorAtual"));
        case valorXmlRole:
            return campo.value(QStringLiteral("valorXml"));
        case divergenteRole:
            return campo.value(QStringLiteral("divergente")).toBool();
        case aceitoRole:
            return bool(_aceitos[static_cast<std::size_t>(indice.row())]);
        default:
            return {};
    }
}

QHash<int, QByteArray> ComparativoCamposModel::roleNames() const {
    return {{rotuloRole, "rotulo"},
            {valorAtualRole, "valorAtual"},
            {valorXmlRole, "valorXml"},
            {divergenteRole, "divergente"},
            {aceitoRole, "aceito"}};
}

void ComparativoCamposModel::definirAceito(int linha, bool aceito) {
    if (linha < 0 || linha >= rowCount()) {
        return;
    }
    const auto i = static_cast<std::size_t>(linha);
    // Only a divergent row can be accepted.
    const bool novo = aceito && _campos.at(linha).toMap().value(QStringLiteral("divergente")).toBool();
    // Accepting a row that does not diverge gives false, which equals its stored mark, so no
    // signal follows.
    if (_aceitos[i] == novo) {
        return;
    }
    _aceitos[i] = novo;
    const QModelIndex indice = index(linha);
    emit dataChanged(indice, indice, {aceitoRole});
}

// Labels come out in row order, not in the order of acceptance.
QStringList ComparativoCamposModel::aceitos() const {
    QStringList rotulos;
    for (qsizetype i = 0; i < _campos.size(); ++i) {
        if (_aceitos[static_cast<std::size_t>(i)]) {
            rotulos << _campos.at(i).toMap().value(QStringLiteral("rotulo")).toString();
        }
    }
    return rotulos;
}

}  // namespace quenora
