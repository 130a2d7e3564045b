import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// Centred icon, title, optional message and an optional outlined action button.
Item {
    id: vazio

    property string icone: "inbox"
    property string titulo
    property string mensagem
    property string acaoRotulo
    property var acao: null

    Accessible.role: Accessible.StaticText
    Accessible.name: titulo + ". " + mensagem

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12

        Icone {
            nome: vazio.icone
            tamanho: 56
            color: AppTheme.light.hint
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: vazio.titulo
            font.pixelSize: AppTheme.light.titleSmall
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: vazio.mensagem !== ""
            text: vazio.mensagem
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceVariantText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "acaoVazio"
            visible: vazio.acaoRotulo !== "" && vazio.acao !== null
            rotulo: vazio.acaoRotulo
            estilo: "outlined"
            acao: vazio.acao
        }
    }
}
