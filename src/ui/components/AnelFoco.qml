import QtQuick
import Quenora.Ui

// The keyboard focus ring of a control: place it inside the control's background; it shows
// while the control has the focus from the keyboard (visualFocus).
Rectangle {
    objectName: "anelFoco"
    property bool mostrar: false
    property int recuo: 0

    anchors.fill: parent
    anchors.margins: recuo
    color: "transparent"
    visible: mostrar
    border.width: AppTheme.light.focusRingWidth
    border.color: AppTheme.light.focusRing
    z: 10
}
