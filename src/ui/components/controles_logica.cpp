/*
 * Adapts the C++ decision helpers to what QML can call: plain ints, strings and maps come out, and
 * QVariant arguments become optionals. The methods keep no state, so calls may come in any order.
 * Texts and precedence rules are left to EstadoLista, AmbienteBadgeInfo and RemocaoHelper, whose
 * results are repacked here. colocarDepois stands apart, as it changes the order of visual items.
 */
#include "ui/components/controles_logica.h"

#include <QQuickItem>

#include "ui/components/ambiente_badge_logica.h"
#include "ui/components/list_state_view_logica.h"
#include "ui/components/remocao_helper.h"

namespace quenora {

int ControlesLogica::estadoLista(bool carregando, const QString& erro, int quantidade) const {
    return EstadoLista::de(carregando, erro, quantidade);
}

QVariantMap ControlesLogica::ambiente(int codigo) const {
    const AmbienteBadgeInfo info = AmbienteBadgeInfo::de(codigo);
    QString cores;
    switch (info.cores) {
        case AmbienteBadgeInfo::Cores::neutro:
            cores = QStringLiteral("neutro");
            break;
        case AmbienteBadgeInfo::Cores::secundario:
            cores = QStringLiteral("secundario");
            break;
        case AmbienteBadgeInfo::Cores::erro:
            cores = QStringLiteral("erro");
            break;
    }
    return {{QStringLiteral("texto"), info.texto},
            {QStringLiteral("rotulo"), info.rotulo},
            {QStringLiteral("icone"), info.icone},
            {QStringLiteral("cores"), cores}};
}

QString ControlesLogica::remocaoTitulo(const QString& tipo) const {
    return RemocaoHelper::tituloPergunta(tipo);
}

QString ControlesLogica::remocaoMensagem(const QString& nome) const {
    return RemocaoHelper::mensagemPergunta(nome);
}

QVariantMap ControlesLogica::remocaoBloqueio(const QVariant& contagem, const QString& tipo,
                                             const QString& nome, const QVariant& detalheBloqueio) const {
    // A null or invalid count means the removal was not blocked and ends in an empty map, while a
    // count of 0 would still produce the notice.
    std::optional<int> quantidade;
    if (contagem.isValid() && !contagem.isNull()) {
        quantidade = contagem.toInt();
    }
    std::optional<QString> detalhe;
    // Empty text counts as no detail, since avisoDeBloqueio falls back to its default sentence
    // only when the optional is empty.
    if (detalheBloqueio.isValid() && !detalheBloqueio.isNull() && !detalheBloqueio.toString().isEmpty()) {
        detalhe = detalheBloqueio.toString();
    }
    const auto aviso = RemocaoHelper::avisoDeBloqueio(quantidade, tipo, nome, detalhe);
    if (!aviso) {
        return {};
    }
    return {{QStringLiteral("titulo"), aviso->titulo},
            {QStringLiteral("mensagem"), aviso->mensagem},
            {QStringLiteral("detalhe"), aviso->detalhe},
            {QStringLiteral("confirmar"), aviso->confirmar}};
}

void ControlesLogica::colocarDepois(QQuickItem* item, QQuickItem* referencia) const {
    // Null arguments and an item paired with itself are ignored; stackAfter needs two distinct
    // siblings.
    if (item != nullptr && referencia != nullptr && item != referencia &&
        item->parentItem() == referencia->parentItem()) {
        item->stackAfter(referencia);
    }
}

}  // namespace quenora
