import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The month the screen is about, with the previous and next months.
RowLayout {
    id: seletor

    required property var controlador

    spacing: 4

    ToolButton {
        AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
        objectName: "mesAnterior"
        Accessible.name: "Mês anterior"
        contentItem: Icone { nome: "chevron_left" }
        onClicked: seletor.controlador.mudarMes(-1)
    }
    Label {
        objectName: "tituloMes"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: seletor.controlador.tituloMes
        font.pixelSize: AppTheme.light.titleMedium
        font.weight: Font.DemiBold
        color: AppTheme.light.surfaceText
        elide: Text.ElideRight
    }
    ToolButton {
        AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
        objectName: "mesSeguinte"
        Accessible.name: "Mês seguinte"
        enabled: seletor.controlador.podeAvancar
        contentItem: Icone {
            nome: "chevron_right"
            opacity: parent.enabled ? 1 : 0.4
        }
        onClicked: seletor.controlador.mudarMes(1)
    }
}
