import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// A page's title bar: white, no elevation; a back button on pushed pages.
ToolBar {
    id: barra

    property string titulo
    property bool voltar: false
    default property alias acoes: acoes.data

    implicitHeight: 56
    background: Rectangle {
        color: AppTheme.light.surface
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: barra.voltar ? 4 : 16
        anchors.rightMargin: 8
        spacing: 4

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            visible: barra.voltar
            objectName: "voltar"
            Accessible.name: "Voltar"
            contentItem: Icone { nome: "arrow_back" }
            onClicked: Shell.navegador.voltar()
        }
        Label {
            text: barra.titulo
            elide: Text.ElideRight
            font.pixelSize: AppTheme.light.titleLarge
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            Layout.fillWidth: true
        }
        Row {
            id: acoes
        }
    }
}
