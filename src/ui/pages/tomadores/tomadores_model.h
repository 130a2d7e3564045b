#pragma once

#include <QAbstractListModel>

#include <map>
#include <string>
#include <vector>

#include "data/db/rows.h"

namespace quenora {

// The customers of the list screen, one row each: id, name and the document as stored; a
// customer abroad shows its NIF, or its country when it has none.
class TomadoresModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Papel { IdRole = Qt::UserRole + 1, NomeRole, DocumentoRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows; false (and no reset) when they are the same.
    // `nomesPaises`: ISO code → Portuguese name; a code missing from it is shown as is.
    bool definir(std::vector<Tomadore> tomadores, std::map<std::string, std::string> nomesPaises = {});
    const std::vector<Tomadore>& linhas() const { return _linhas; }

  private:
    QString documento(const Tomadore& tomador) const;

    std::vector<Tomadore> _linhas;
    std::map<std::string, std::string> _nomesPaises;
};

}  // namespace quenora
