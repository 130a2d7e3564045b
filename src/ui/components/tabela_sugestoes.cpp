/*
 * Feeds the QML properties into the index and publishes the resulting list. A new table or text is
 * stored, its own signal emitted, and recalcular then runs the search; setting an equal value
 * stops before that.
 */
#include "ui/components/tabela_sugestoes.h"

#include <QVariantMap>

#include "ui/components/tabela_autocomplete.h"

namespace quenora {

void TabelaSugestoes::definirItens(const QVariantList& itens) {
    if (itens == _itensQml) {
        return;
    }
    _itensQml = itens;
    _itens.clear();
    _itens.reserve(static_cast<std::size_t>(itens.size()));
    for (const QVariant& item : itens) {
        const QVariantMap mapa = item.toMap();
        _itens.push_back({mapa.value(QStringLiteral("codigo")).toString().toStdString(),
                          mapa.value(QStringLiteral("descricao")).toString().toStdString()});
    }
    // The index must be rebuilt before itensChanged, since a handler that sets the text triggers a
    // search at once.
    _indice = TabelaAutocomplete::Indice(_itens);
    emit itensChanged();
    recalcular();
}

void TabelaSugestoes::definirTexto(const QString& texto) {
    if (texto == _texto) {
        return;
    }
    _texto = texto;
    emit textoChanged();
    recalcular();
}

QString TabelaSugestoes::codigoDe(const QString& sugestao) const {
    return TabelaAutocomplete::codigoDaSugestao(sugestao);
}

void TabelaSugestoes::recalcular() {
    QStringList novas = _indice.sugestoes(_texto);
    if (novas != _sugestoes) {
        _sugestoes = std::move(novas);
        emit sugestoesChanged();
    }
}

}  // namespace quenora
