#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>

#include <vector>

#include "ui/pages/configuracao/comparativo_campo.h"

namespace quenora {

// QML type ComparativoCamposModel: the rows of the comparison dialog and the labels the user
// accepted from the XML (none at first).
class ComparativoCamposModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList campos READ campos WRITE definirCampos NOTIFY camposChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY camposChanged)

  public:
    enum Papel { rotuloRole = Qt::UserRole + 1, valorAtualRole, valorXmlRole, divergenteRole, aceitoRole };

    using QAbstractListModel::QAbstractListModel;

    // A row as QML receives it: {rotulo, valorAtual, valorXml, divergente}.
    static QVariantMap paraMapa(const ComparativoCampo& campo);
    static QVariantList paraLista(const std::vector<ComparativoCampo>& campos);

    QVariantList campos() const { return _campos; }
    void definirCampos(const QVariantList& campos);

    int rowCount(const QModelIndex& pai = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "Aceitar novo" (true) or "Manter atual" (false) for a divergent row.
    Q_INVOKABLE void definirAceito(int linha, bool aceito);
    // The accepted labels, in row order.
    Q_INVOKABLE QStringList aceitos() const;

  signals:
    void camposChanged();

  private:
    QVariantList _campos;
    std::vector<bool> _aceitos;
};

}  // namespace quenora
