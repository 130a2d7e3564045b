#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QQuickItem;

namespace quenora {

// QML singleton "Logica": the decisions and texts of the shared controls, so the QML files
// only bind and lay out.
class ControlesLogica : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // EstadoLista::Valor for ListStateView.
    Q_INVOKABLE int estadoLista(bool carregando, const QString& erro, int quantidade) const;

    // AmbienteBadge: {texto, rotulo, icone, cores: "neutro" | "secundario" | "erro"}.
    Q_INVOKABLE QVariantMap ambiente(int codigo) const;

    // confirmarRemocaoComNotas.
    Q_INVOKABLE QString remocaoTitulo(const QString& tipo) const;
    Q_INVOKABLE QString remocaoMensagem(const QString& nome) const;
    // {titulo, mensagem, detalhe, confirmar} when `contagem` is a number, else an empty map.
    Q_INVOKABLE QVariantMap remocaoBloqueio(const QVariant& contagem, const QString& tipo,
                                            const QString& nome, const QVariant& detalheBloqueio) const;

    // Tab follows the order of an item's children: moves `item` right after its sibling
    // `referencia` (QML has no stackAfter). Items of different parents are left alone.
    Q_INVOKABLE void colocarDepois(QQuickItem* item, QQuickItem* referencia) const;
};

}  // namespace quenora
