pragma Singleton
import QtQuick
import Quenora.App
import Quenora.Ui

// RemocaoHelper.confirmarRemocaoComNotas(contexto, tipo, id, nome, remover, detalheBloqueio):
// the one removal flow for customers and services. `remover(id, aoConcluir)` is the list
// controller's removal; it calls aoConcluir(contagem) with the number of notes that blocked it,
// or aoConcluir(null) once the entry was removed.
QtObject {
    function confirmarRemocaoComNotas(contexto, tipo, id, nome, remover, detalheBloqueio) {
        AppConfirmDialog.show(contexto, Logica.remocaoTitulo(tipo), Logica.remocaoMensagem(nome), "Remover", true, "",
                              function (sim) {
            if (!sim)
                return
            remover(id, function (contagem) {
                const aviso = Logica.remocaoBloqueio(contagem, tipo, nome, detalheBloqueio)
                if (aviso.titulo === undefined || !contexto || !contexto.visible)
                    return
                AppConfirmDialog.show(contexto, aviso.titulo, aviso.mensagem, aviso.confirmar, false, aviso.detalhe,
                                      null)
            })
        })
    }
}
