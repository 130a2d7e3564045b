import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// A card of the configuration screen: white, no elevation, its title over its content.
Rectangle {
    id: cartao

    property string titulo
    default property alias conteudo: coluna.data

    color: AppTheme.light.surface
    radius: AppTheme.light.radius
    border.width: 1
    border.color: AppTheme.light.outline
    implicitHeight: coluna.implicitHeight + 32

    ColumnLayout {
        id: coluna
        x: 16
        y: 16
        width: cartao.width - 32
        spacing: 12

        Label {
            text: cartao.titulo
            font.pixelSize: AppTheme.light.titleSmall
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Accessible.role: Accessible.Heading
        }
    }
}
