pragma Singleton
import QtQuick

// AppConfirmDialog.show(contexto, titulo, mensagem, confirmar, destrutivo, detalhe, aoResponder):
// opens the confirmation dialog over `contexto`'s window; `aoResponder(sim)` gets true only for
// the confirm button. Returns the dialog.
QtObject {
    readonly property Component _componente: Qt.createComponent("ConfirmDialogView.qml")

    function show(contexto, titulo, mensagem, confirmar, destrutivo, detalhe, aoResponder) {
        const dialogo = _componente.createObject(contexto, {
            "titulo": titulo,
            "mensagem": mensagem,
            "confirmar": confirmar,
            "destrutivo": destrutivo === true,
            "detalhe": detalhe || "",
            "aoResponder": aoResponder || null
        })
        if (dialogo === null) {
            console.error("AppConfirmDialog:", _componente.errorString())
            return null
        }
        dialogo.open()
        return dialogo
    }
}
