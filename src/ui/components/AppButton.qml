import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// A button of one of four styles: "filled", "outlined", "text", "destructive".
Button {
    id: botao

    property string rotulo
    property var acao: null
    property string estilo: "filled"
    property bool carregando: false
    property string icone: ""
    property bool larguraTotal: false

    readonly property bool preenchido: estilo === "filled" || estilo === "destructive"
    readonly property color corBase: estilo === "destructive" ? AppTheme.light.error : AppTheme.light.primary
    readonly property color corConteudo: preenchido ? AppTheme.light.primaryText : corBase

    enabled: !carregando
    Layout.fillWidth: larguraTotal || estilo === "outlined"
    implicitHeight: estilo === "outlined" ? AppTheme.light.outlinedButtonHeight : 44
    leftPadding: 20
    rightPadding: 20
    font.family: AppTheme.light.fontFamily
    font.pixelSize: AppTheme.light.labelLarge
    font.weight: Font.DemiBold
    text: rotulo

    onClicked: {
        if (acao)
            acao()
    }
    // Enter activates the focused button, as Space does.
    Keys.onReturnPressed: (evento) => { if (enabled) clicked(); evento.accepted = true }
    Keys.onEnterPressed: (evento) => { if (enabled) clicked(); evento.accepted = true }

    Accessible.role: Accessible.Button
    Accessible.name: rotulo

    contentItem: Item {
        implicitWidth: linha.implicitWidth
        implicitHeight: linha.implicitHeight

        RowLayout {
            id: linha
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 8

            // Made only while the button works (a form has many buttons, rarely busy).
            Loader {
                active: botao.carregando
                visible: active
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                sourceComponent: BusyIndicator {
                    objectName: "indicadorBotao"
                    running: true
                    padding: 0
                    Material.accent: botao.corConteudo
                }
            }
            Icone {
                visible: !botao.carregando && botao.icone !== ""
                nome: botao.icone
                tamanho: 18
                color: botao.corConteudo
            }
            Label {
                text: botao.rotulo
                elide: Text.ElideRight
                font: botao.font
                color: botao.corConteudo
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: botao.implicitHeight
        radius: AppTheme.light.radius
        opacity: botao.enabled ? 1 : 0.5
        color: botao.preenchido ? botao.corBase : "transparent"
        border.width: botao.estilo === "outlined" ? 1 : 0
        border.color: AppTheme.light.outline

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: botao.preenchido ? "#FFFFFF" : botao.corBase
            opacity: botao.pressed ? 0.16 : (botao.hovered ? 0.08 : 0)
        }
        // The keyboard focus ring, outside the button's edge.
        Rectangle {
            objectName: "anelFoco"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            visible: botao.visualFocus
            border.width: AppTheme.light.focusRingWidth
            border.color: AppTheme.light.focusRing
        }
    }
}
