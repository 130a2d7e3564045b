#pragma once

#include <QObject>
#include <QString>

namespace quenora {

// What ListStateView shows, by precedence: loading, then an error, then the rows, else the
// empty state.
class EstadoLista {
    Q_GADGET

  public:
    // QML reads only keys that begin with a capital: it uses the capitalised twins.
    enum Valor {
        carregando,
        erro,
        lista,
        vazio,
        Carregando = carregando,
        Erro = erro,
        Lista = lista,
        Vazio = vazio
    };
    Q_ENUM(Valor)

    static Valor de(bool carregandoAgora, const QString& textoErro, int quantidade) {
        if (carregandoAgora) {
            return Carregando;
        }
        if (!textoErro.isEmpty()) {
            return Erro;
        }
        return quantidade > 0 ? Lista : Vazio;
    }
};

}  // namespace quenora
