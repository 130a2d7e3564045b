import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// Centred spinner in the primary colour with the message under it.
Item {
    id: carregando

    property string mensagem

    Accessible.role: Accessible.StaticText
    Accessible.name: mensagem

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        BusyIndicator {
            running: carregando.visible
            Material.accent: AppTheme.light.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: carregando.mensagem
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceVariantText
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
