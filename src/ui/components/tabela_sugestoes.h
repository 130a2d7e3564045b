/*
 * Lets QML write a table and a text and read back the matching suggestions as a property. Both
 * setters end in recalcular, the one place where the suggestions change, so QML does not ask for a
 * search itself.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <vector>

#include "services/fiscal/item_tabela.h"
#include "ui/components/tabela_autocomplete.h"

namespace quenora {

// QML type TabelaSugestoes: the suggestions of TabelaAutocompleteField for the typed text.
// `itens` takes the table as a list of {codigo, descricao}.
class TabelaSugestoes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList itens READ itens WRITE definirItens NOTIFY itensChanged)
    Q_PROPERTY(QString texto READ texto WRITE definirTexto NOTIFY textoChanged)
    Q_PROPERTY(QStringList sugestoes READ sugestoes NOTIFY sugestoesChanged)

  public:
    using QObject::QObject;

    QVariantList itens() const { return _itensQml; }
    void definirItens(const QVariantList& itens);
    QString texto() const { return _texto; }
    void definirTexto(const QString& texto);
    QStringList sugestoes() const { return _sugestoes; }

    Q_INVOKABLE QString codigoDe(const QString& sugestao) const;

  signals:
    void itensChanged();
    void textoChanged();
    void sugestoesChanged();

  private:
    void recalcular();

    // Kept as received so that definirItens can compare the next list with it and skip rebuilding
    // an equal table.
    QVariantList _itensQml;
    std::vector<ItemTabela> _itens;
    // Holds its own converted strings, so it does not point into _itens.
    TabelaAutocomplete::Indice _indice;
    QString _texto;
    QStringList _sugestoes;
};

}  // namespace quenora
