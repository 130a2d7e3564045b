#include "ui/components/tabela_autocomplete.h"

namespace quenora {

QString TabelaAutocomplete::normalizar(const QString& texto) {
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

QStringList TabelaAutocomplete::sugestoes(const std::vector<ItemTabela>& itens, const QString& digitado) {
    const QString busca = normalizar(digitado);
    QStringList resultado;
    if (busca.isEmpty()) {
        return resultado;
    }
    for (const ItemTabela& item : itens) {
        const QString codigo = QString::fromStdString(item.codigo);
        const QString descricao = QString::fromStdString(item.descricao);
        if (codigo.contains(busca) || normalizar(descricao).contains(busca)) {
            resultado.append(codigo + kSeparador + descricao);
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
