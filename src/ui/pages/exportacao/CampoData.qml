import QtQuick
import QtQuick.Controls
import Quenora.Ui

// A date typed as dd/mm/aaaa (the slashes come by themselves), or chosen in the calendar of the
// button at its end. The typed text goes to the export controller (the start or, with
// `paraFim`, the end date); `textoEscolhido` is the controller's date, shown when the calendar
// changes it.
AppTextField {
    id: campoData

    required property var seletor
    required property var controlador
    property string textoEscolhido
    property string iso
    property bool paraFim: false

    dica: "dd/mm/aaaa"
    teclado: Qt.ImhDigitsOnly
    comprimentoMaximo: 10
    avisarLimite: false
    aoMudar: function (texto) {
        const mascarado = controlador.mascararData(texto)
        if (mascarado !== texto) {
            campo.text = mascarado
            campo.cursorPosition = mascarado.length
        }
        erro = paraFim ? controlador.digitarDataFim(mascarado) : controlador.digitarDataInicio(mascarado)
    }
    onTextoEscolhidoChanged: {
        if (campo.text !== textoEscolhido && (!campo.activeFocus || textoEscolhido !== ""))
            campo.text = textoEscolhido
        if (textoEscolhido !== "")
            erro = ""
    }
    Component.onCompleted: campo.text = textoEscolhido

    // Room for the whole date beside the button in a narrow window.
    campo.leftPadding: 10
    sufixo: ToolButton {
        objectName: campoData.objectName + "_calendario"
        implicitWidth: 32
        implicitHeight: 32
        padding: 4
        Accessible.name: "Abrir calendário: " + campoData.rotulo
        focusPolicy: Qt.NoFocus
        contentItem: Icone { nome: "calendar_today"; tamanho: 20; color: AppTheme.light.surfaceVariantText }
        onClicked: {
            campoData.seletor.titulo = campoData.rotulo
            campoData.seletor.paraFim = campoData.paraFim
            campoData.seletor.abrir(campoData.iso)
        }
    }
}
