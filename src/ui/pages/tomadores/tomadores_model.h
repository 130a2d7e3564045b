#pragma once

#include <QAbstractListModel>

#include <vector>

#include "data/db/rows.h"

namespace quenora {

// The customers of the list screen, one row each: id, name and the document as stored.
class TomadoresModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Papel { IdRole = Qt::UserRole + 1, NomeRole, DocumentoRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; false (and no reset) when they are the same.
    bool definir(std::vector<Tomadore> tomadores);
    const std::vector<Tomadore>& linhas() const { return _linhas; }

  private:
    std::vector<Tomadore> _linhas;
};

}  // namespace quenora
