import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// A white card with an optional title over its content.
Pane {
    id: cartao

    property string titulo
    default property alias conteudo: coluna.data

    padding: 16
    background: Rectangle {
        radius: AppTheme.light.radius
        color: AppTheme.light.surface
        border.width: 1
        border.color: "#E3E6EB"
    }

    ColumnLayout {
        id: coluna
        width: parent.width
        spacing: 8

        Label {
            visible: cartao.titulo !== ""
            text: cartao.titulo
            font.pixelSize: AppTheme.light.titleSmall
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
        }
    }
}
