import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// A label in small type in a 120-wide column and its value beside it, wrapping.
RowLayout {
    property string rotulo
    property string valor

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: rotulo + ": " + valor

    Label {
        text: parent.rotulo
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.preferredWidth: 120
        Layout.alignment: Qt.AlignTop
    }
    Label {
        text: parent.valor
        wrapMode: Text.Wrap
        color: AppTheme.light.surfaceText
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
    }
}
