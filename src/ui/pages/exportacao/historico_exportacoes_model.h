#pragma once

#include <QAbstractListModel>

#include <vector>

#include "data/repositories/exportacao_repo.h"

namespace quenora {

// The export history as the screen lists it, in the repository's order: the period as title
// and "dd/MM/yyyy HH:mm • n nota(s)" (local time) as subtitle.
class HistoricoExportacoesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

  public:
    enum Papel { tituloRole = Qt::UserRole + 1, subtituloRole };

    using QAbstractListModel::QAbstractListModel;

    // True when the entries changed.
    bool definir(std::vector<ExportacaoResumo> entradas);
    const std::vector<ExportacaoResumo>& entradas() const { return _entradas; }

    static QString subtitulo(const ExportacaoResumo& entrada);

    int rowCount(const QModelIndex& pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void countChanged();

  private:
    std::vector<ExportacaoResumo> _entradas;
};

}  // namespace quenora
