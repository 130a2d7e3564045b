import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// A labelled choice of one code among a few long texts, one radio button each (named
// `prefixo` + the code), with the message of a refused save under it. Choosing emits
// escolhido with the code; Enter on a button emits confirmado.
ColumnLayout {
    id: escolha

    property string rotulo
    // [{ "valor": code, "rotulo": text }]
    property var opcoes: []
    property int valor: 0
    property string prefixo
    property string erro: ""

    signal escolhido(int valor)
    signal confirmado()

    spacing: 0

    Label {
        text: escolha.rotulo
        font.pixelSize: AppTheme.light.bodySmall
        color: escolha.erro !== "" ? AppTheme.light.error : AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
    Repeater {
        model: escolha.opcoes
        delegate: RadioButton {
            required property var modelData
            objectName: escolha.prefixo + modelData.valor
            text: modelData.rotulo
            checked: escolha.valor === modelData.valor
            font.pixelSize: AppTheme.light.bodyMedium
            Layout.fillWidth: true
            onToggled: escolha.escolhido(modelData.valor)
            Keys.onReturnPressed: escolha.confirmado()
            Keys.onEnterPressed: escolha.confirmado()
            AnelFoco { mostrar: parent.visualFocus; radius: 4 }

            contentItem: Label {
                leftPadding: parent.indicator.width + parent.spacing
                text: parent.text
                font: parent.font
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                color: AppTheme.light.surfaceText
            }
        }
    }
    Label {
        objectName: "mensagemErro"
        visible: escolha.erro !== ""
        text: escolha.erro
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
}
