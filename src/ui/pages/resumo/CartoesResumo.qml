import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The month's and the year's figures, one small card each.
GridLayout {
    id: cartoes

    required property var controlador
    property int colunas: 2

    columns: colunas
    columnSpacing: 12
    rowSpacing: 12

    Repeater {
        model: cartoes.controlador.cartoes
        delegate: CartaoNota {
            required property var modelData

            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.titulo + ": " + modelData.valor + ". " + modelData.detalhe

            Label {
                Layout.fillWidth: true
                text: modelData.titulo
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.surfaceVariantText
                wrapMode: Text.WordWrap
            }
            Label {
                Layout.fillWidth: true
                text: modelData.valor
                font.pixelSize: AppTheme.light.titleMedium
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
            }
            Label {
                Layout.fillWidth: true
                text: modelData.detalhe
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.surfaceVariantText
                wrapMode: Text.WordWrap
            }
        }
    }
}
