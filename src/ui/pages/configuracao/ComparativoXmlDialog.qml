pragma Singleton
import QtQuick

// ComparativoXmlDialog.show(contexto, campos, aoResponder): the comparison of the stored company
// with an imported XML, over `contexto`'s window. `aoResponder(aceitos)` gets the accepted
// labels ("Confirmar", possibly none) or null ("Cancelar", Escape). Returns the dialog.
QtObject {
    readonly property Component _componente: Qt.createComponent("ComparativoXmlDialogView.qml")

    function show(contexto, campos, aoResponder) {
        const dialogo = _componente.createObject(contexto, {
            "campos": campos,
            "aoResponder": aoResponder || null
        })
        if (dialogo === null) {
            console.error("ComparativoXmlDialog:", _componente.errorString())
            return null
        }
        dialogo.open()
        return dialogo
    }
}
