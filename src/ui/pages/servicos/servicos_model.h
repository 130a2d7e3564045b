#pragma once

#include <QAbstractListModel>

#include <vector>

#include "data/db/rows.h"

namespace quenora {

// The services of the list screen: id, description, NBS code and the default value in
// currency form ("" when there is none).
class ServicosModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Papel { IdRole = Qt::UserRole + 1, DescricaoRole, CodigoNbsRole, ValorRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; false (and no reset) when they are the same.
    bool definir(std::vector<Servico> servicos);
    const std::vector<Servico>& linhas() const { return _linhas; }

  private:
    std::vector<Servico> _linhas;
};

}  // namespace quenora
