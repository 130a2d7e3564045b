/*
 * Matches typed text against the codes and descriptions of a table and builds the suggestion lines
 * for it. Indice normalises the descriptions once, and each search then normalises only the typed
 * text. The static sugestoes builds a temporary Indice, so both routes follow one rule.
 * codigoDaSugestao undoes the joining by cutting at the same kSeparador.
 */
#include "ui/components/tabela_autocomplete.h"

namespace quenora {

QString TabelaAutocomplete::normalizar(const QString& texto) {
    // The two strings are parallel: the letter at position i of the first becomes the one at i of
    // the second, so "ç" at 10 gives "c". Both must keep the same length and order.
    static const QString comAcento = QStringLiteral("áéíóúâêôãõçà");
    static const QString semAcento = QStringLiteral("aeiouaeoaoca");
    QString resultado = texto.toLower().trimmed();
    for (QChar& c : resultado) {
        const qsizetype i = comAcento.indexOf(c);
        if (i >= 0) {
            c = semAcento.at(i);
        }
    }
    return resultado;
}

namespace {

// The digits of a code typed with its usual punctuation (1.1501.10.00, 01.06.01), or "" when
// the text is anything else.
QString digitosDeCodigoPontuado(const QString& busca) {
    QString digitos;
    bool pontuado = false;
    for (const QChar c : busca) {
        if (c.isDigit()) {
            digitos.append(c);
        } else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/') ||
                   c == QLatin1Char(' ')) {
            pontuado = true;
        } else {
            return {};
        }
    }
    // Plain digits return "" too, because the search for the text itself already covers them.
    return pontuado ? digitos : QString();
}

}  // namespace

QStringList TabelaAutocomplete::sugestoes(const std::vector<ItemTabela>& itens, const QString& digitado) {
    return Indice(itens).sugestoes(digitado);
}

TabelaAutocomplete::Indice::Indice(const std::vector<ItemTabela>& itens) {
    _entradas.reserve(itens.size());
    for (const ItemTabela& item : itens) {
        QString descricao = QString::fromStdString(item.descricao);
        QString normalizada = normalizar(descricao);
        _entradas.push_back(
            {QString::fromStdString(item.codigo), std::move(descricao), std::move(normalizada)});
    }
}

QStringList TabelaAutocomplete::Indice::sugestoes(const QString& digitado) const {
    const QString busca = normalizar(digitado);
    QStringList resultado;
    if (busca.isEmpty()) {
        return resultado;
    }
    const QString digitos = digitosDeCodigoPontuado(busca);
    for (const Entrada& entrada : _entradas) {
        // The emptiness test matters: a text of "-" alone has no digits, and contains("") would
        // match every code.
        if (entrada.codigo.contains(busca) || (!digitos.isEmpty() && entrada.codigo.contains(digitos)) ||
            entrada.descricaoNormalizada.contains(busca)) {
            resultado.append(entrada.codigo + kSeparador + entrada.descricao);
            if (resultado.size() == kMaxSugestoes) {
                break;
            }
        }
    }
    return resultado;
}

QString TabelaAutocomplete::codigoDaSugestao(const QString& sugestao) {
    const qsizetype fim = sugestao.indexOf(kSeparador);
    return fim < 0 ? sugestao : sugestao.left(fim);
}

}  // namespace quenora
