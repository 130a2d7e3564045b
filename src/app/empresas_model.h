#pragma once

#include <QAbstractListModel>

#include <vector>

#include "data/db/rows.h"

namespace quenora {

// The list of companies as the views show it, ordered as given (by razão social).
class EmpresasModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int quantidade READ rowCount NOTIFY quantidadeChanged)

  public:
    enum Papel {
        IdRole = Qt::UserRole + 1,
        RazaoSocialRole,
        CnpjRole,
        AtivaRole,
        SubtituloRole,    // "CNPJ " + cnpj
        DicaEditarRole,   // "Editar " + razão social
        DicaExcluirRole,  // "Excluir " + razão social
        AmbienteRole,
    };
    Q_ENUM(Papel)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Empresa>& empresas() const { return _empresas; }
    // Resets the rows only when the list differs.
    void definir(std::vector<Empresa> empresas);

  signals:
    void quantidadeChanged();

  private:
    std::vector<Empresa> _empresas;
};

}  // namespace quenora
