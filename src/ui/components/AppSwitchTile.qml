import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// A row with the label at the left and a switch at the right.
ItemDelegate {
    id: linha

    property string rotulo
    property bool valor: false
    // Receives the new value.
    property var aoMudar: null

    implicitHeight: 56
    Accessible.role: Accessible.CheckBox
    Accessible.name: rotulo
    Accessible.checked: valor
    Accessible.checkable: true
    // The row is the one keyboard stop (Space or Enter toggles); toggle() on the switch would
    // not report the change, so the row reports it itself.
    focusPolicy: Qt.StrongFocus
    onClicked: alternar()
    Keys.onReturnPressed: alternar()
    Keys.onEnterPressed: alternar()

    function alternar() {
        if (aoMudar)
            aoMudar(!valor)
    }

    AnelFoco {
        mostrar: linha.visualFocus
        radius: 4
    }

    contentItem: RowLayout {
        Label {
            text: linha.rotulo
            font.pixelSize: AppTheme.light.bodyLarge
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Switch {
            id: chave
            checked: linha.valor
            focusPolicy: Qt.NoFocus
            Material.accent: AppTheme.light.primary
            onToggled: {
                if (linha.aoMudar)
                    linha.aoMudar(checked)
            }
        }
    }
}
