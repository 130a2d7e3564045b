pragma Singleton
import QtQuick
import Quenora.App
import Quenora.Ui

// RemocaoHelper.confirmarRemocaoComNotas(contexto, tipo, id, nome, remover, detalheBloqueio, aoTerminar):
// the one removal flow for customers and services. `remover(id, aoConcluir)` is the list
// controller's removal; it calls aoConcluir(contagem) with the number of notes that blocked it,
// or aoConcluir(null) once the entry was removed. `aoTerminar(removido)`, when given, is called
// once the flow is over (refused, blocked and the notice closed, or removed and the list
// reloaded), so that the screen can give the keyboard focus back to its list.
QtObject {
    function confirmarRemocaoComNotas(contexto, tipo, id, nome, remover, detalheBloqueio, aoTerminar) {
        function terminar(removido) {
            if (aoTerminar && contexto && contexto.visible)
                aoTerminar(removido)
        }
        AppConfirmDialog.show(contexto, Logica.remocaoTitulo(tipo), Logica.remocaoMensagem(nome), "Remover", true, "",
                              function (sim) {
            if (!sim) {
                terminar(false)
                return
            }
            remover(id, function (contagem) {
                const aviso = Logica.remocaoBloqueio(contagem, tipo, nome, detalheBloqueio)
                if (aviso.titulo === undefined) {
                    terminar(true)
                    return
                }
                if (!contexto || !contexto.visible)
                    return
                AppConfirmDialog.show(contexto, aviso.titulo, aviso.mensagem, aviso.confirmar, false, aviso.detalhe,
                                      function () { terminar(false) })
            })
        })
    }
}
