import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The five customers with the most revenue in the twelve months.
CartaoNota {
    id: clientes

    required property var controlador

    titulo: "Principais clientes (12 meses)"

    Label {
        visible: clientes.controlador.clientes.length === 0
        Layout.fillWidth: true
        text: "Nenhuma nota autorizada nos últimos 12 meses."
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.WordWrap
    }
    Repeater {
        model: clientes.controlador.clientes
        delegate: RowLayout {
            required property var modelData

            Layout.fillWidth: true
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData.nome + ": " + modelData.valor + ", " + modelData.detalhe

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    Layout.fillWidth: true
                    text: modelData.nome
                    elide: Text.ElideRight
                    color: AppTheme.light.surfaceText
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.detalhe
                    font.pixelSize: AppTheme.light.bodySmall
                    color: AppTheme.light.surfaceVariantText
                }
            }
            Label {
                text: modelData.valor
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
            }
        }
    }
}
