#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "services/fiscal/item_tabela.h"

namespace quenora {

// The suggestion rules of the autocomplete over an official table.
struct TabelaAutocomplete {
    static constexpr int kMaxSugestoes = 20;
    static inline const QString kSeparador = QStringLiteral(" \u2014 ");

    // Lower-cased, trimmed, and the twelve accented letters (á é í ó ú â ê ô ã õ ç à) made plain;
    // no other letter changes.
    static QString normalizar(const QString& texto);
    // "codigo — descricao" of the first 20 items, in table order, whose code contains the
    // normalised text or whose normalised description does; none for an empty text. A code
    // typed with its punctuation (1.1501.10.00) also matches by its digits.
    static QStringList sugestoes(const std::vector<ItemTabela>& itens, const QString& digitado);

    // A table prepared once for the same rule: each keystroke then only searches.
    class Indice {
      public:
        Indice() = default;
        explicit Indice(const std::vector<ItemTabela>& itens);
        QStringList sugestoes(const QString& digitado) const;

      private:
        struct Entrada {
            QString codigo;
            QString descricao;
            QString descricaoNormalizada;
        };
        std::vector<Entrada> _entradas;
    };

    // The code of a suggestion: the text before the first " — ".
    static QString codigoDaSugestao(const QString& sugestao);
};

}  // namespace quenora
