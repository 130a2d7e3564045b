import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The revenue against the ceiling of the company's Simples option: amber from 80 %, red from 100 %.
CartaoNota {
    id: medidor

    required property var controlador
    readonly property color cor: controlador.tetoNivel === "excedido" ? AppTheme.light.error
                               : controlador.tetoNivel === "atencao" ? AppTheme.light.amber
                               : AppTheme.light.secondary

    Accessible.role: Accessible.ProgressBar
    Accessible.name: controlador.tetoTitulo + ": " + controlador.tetoValor + ". " + controlador.tetoExplicacao

    // Its own title: the option's name and period need more than one line on a narrow window.
    Label {
        Layout.fillWidth: true
        text: medidor.controlador.tetoTitulo
        font.pixelSize: AppTheme.light.titleSmall
        font.weight: Font.DemiBold
        color: AppTheme.light.surfaceText
        wrapMode: Text.WordWrap
    }
    Rectangle {
        objectName: "trilhaTeto"
        Layout.fillWidth: true
        implicitHeight: 12
        radius: 6
        color: AppTheme.light.inputFill

        Rectangle {
            objectName: "preenchimentoTeto"
            width: parent.width * medidor.controlador.tetoProporcao
            height: parent.height
            radius: 6
            color: medidor.cor
        }
    }
    Label {
        Layout.fillWidth: true
        text: medidor.controlador.tetoValor
        font.pixelSize: AppTheme.light.bodyMedium
        font.weight: Font.DemiBold
        color: AppTheme.light.surfaceText
        wrapMode: Text.WordWrap
    }
    Label {
        objectName: "explicacaoTeto"
        Layout.fillWidth: true
        text: medidor.controlador.tetoExplicacao
        font.pixelSize: AppTheme.light.bodySmall
        color: medidor.controlador.tetoNivel === "normal" ? AppTheme.light.surfaceVariantText : medidor.cor
        wrapMode: Text.WordWrap
    }
}
