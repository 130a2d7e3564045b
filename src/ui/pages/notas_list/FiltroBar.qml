import QtQuick
import QtQuick.Controls
import Quenora.Ui

// The notes list's search box: every change searches after a pause, Enter at once; the clear
// button empties it. The field follows the controller's filter when that changes elsewhere.
TextField {
    id: campo
    objectName: "campoBusca"

    property var controlador

    function focar() {
        campo.forceActiveFocus()
    }

    placeholderText: "Buscar (competência AAAA-MM ou tomador)"
    placeholderTextColor: AppTheme.light.hint
    font.pixelSize: AppTheme.light.bodyMedium
    leftPadding: 40
    rightPadding: limpar.visible ? 44 : 12
    topPadding: 10
    bottomPadding: 10
    selectByMouse: true
    Accessible.role: Accessible.EditableText
    Accessible.name: "Buscar (competência AAAA-MM ou tomador)"

    Component.onCompleted: text = controlador ? controlador.filtro : ""
    onTextEdited: controlador.buscarDinamico(text)
    onAccepted: controlador.buscar(text)

    Connections {
        target: campo.controlador
        function onFiltroChanged() {
            if (campo.text !== campo.controlador.filtro) {
                campo.text = campo.controlador.filtro
                campo.cursorPosition = campo.text.length
            }
        }
    }

    Icone {
        nome: "search"
        tamanho: 20
        color: AppTheme.light.surfaceVariantText
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    ToolButton {
        AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
        id: limpar
        objectName: "limparBusca"
        visible: campo.controlador && campo.controlador.filtro !== ""
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Accessible.name: "Limpar busca"
        ToolTip.visible: hovered
        ToolTip.text: "Limpar busca"
        contentItem: Icone { nome: "close"; tamanho: 20 }
        onClicked: {
            campo.text = ""
            campo.controlador.limparFiltro()
            campo.forceActiveFocus()
        }
    }
}
