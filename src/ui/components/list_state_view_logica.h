#pragma once

#include <QObject>
#include <QString>

namespace quenora {

// What ListStateView shows, by precedence: loading, then an error, then the rows, else the
// empty state.
class EstadoLista {
    Q_GADGET

  public:
    // Capitalised: QML reads an enumerator through its type only when it begins with a capital.
    enum Valor { Carregando, Erro, Lista, Vazio };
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
