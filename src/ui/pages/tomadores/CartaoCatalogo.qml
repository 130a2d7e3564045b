import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// One row of a catalogue list: a card with a title, a subtitle, an optional detail at the right
// and a menu button with "Editar" and "Remover".
Item {
    id: cartao

    property string titulo
    property string subtitulo
    property string detalhe
    property string rotuloAcoes
    signal editar()
    signal remover()

    implicitHeight: fundo.implicitHeight + 8

    // The list is the keyboard stop: on the current row Enter edits, Delete removes and the
    // menu key (or Shift+F10) opens the actions.
    readonly property bool atualNoTeclado: ListView.isCurrentItem && ListView.view !== null && ListView.view.activeFocus
    Keys.onReturnPressed: editar()
    Keys.onEnterPressed: editar()
    Keys.onDeletePressed: remover()
    Keys.onMenuPressed: menu.popup(acoes, 0, acoes.height)
    Keys.onPressed: (evento) => {
        evento.accepted = evento.key === Qt.Key_F10 && (evento.modifiers & Qt.ShiftModifier)
        if (evento.accepted)
            menu.popup(acoes, 0, acoes.height)
    }

    Rectangle {
        id: fundo
        x: 16
        y: 4
        width: cartao.width - 32
        implicitHeight: linha.implicitHeight + 24
        radius: AppTheme.light.radius
        color: AppTheme.light.surface
        border.width: 1
        border.color: AppTheme.light.outline

        AnelFoco {
            mostrar: cartao.atualNoTeclado
            radius: AppTheme.light.radius
        }

        TapHandler {
            onTapped: cartao.editar()
        }

        RowLayout {
            id: linha
            x: 16
            y: 12
            width: parent.width - 24
            spacing: 8

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true

                Label {
                    text: cartao.titulo
                    elide: Text.ElideRight
                    font.pixelSize: AppTheme.light.titleSmall
                    font.weight: Font.DemiBold
                    color: AppTheme.light.surfaceText
                    Layout.fillWidth: true
                }
                Label {
                    text: cartao.subtitulo
                    elide: Text.ElideRight
                    font.pixelSize: AppTheme.light.bodyMedium
                    color: AppTheme.light.surfaceVariantText
                    Layout.fillWidth: true
                }
            }
            Label {
                visible: cartao.detalhe !== ""
                text: cartao.detalhe
                font.pixelSize: AppTheme.light.bodyMedium
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
            }
            ToolButton {
                id: acoes
                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                objectName: "acoes"
                Accessible.name: cartao.rotuloAcoes
                ToolTip.visible: hovered
                ToolTip.text: cartao.rotuloAcoes
                contentItem: Icone { nome: "more_vert" }
                onClicked: menu.popup()

                Menu {
                    id: menu
                    objectName: "menuAcoes"
                    // Dismissed (Escape), the focus goes back to the list it came from.
                    property Item focoAnterior: null
                    property bool acionado: false
                    onAboutToShow: {
                        focoAnterior = cartao.Window.activeFocusItem
                        acionado = false
                    }
                    onClosed: {
                        if (!acionado && focoAnterior && focoAnterior.visible)
                            focoAnterior.forceActiveFocus(Qt.OtherFocusReason)
                    }

                    MenuItem {
                        objectName: "editar"
                        text: "Editar"
                        onTriggered: {
                            menu.acionado = true
                            cartao.editar()
                        }
                    }
                    MenuItem {
                        objectName: "remover"
                        text: "Remover"
                        onTriggered: {
                            menu.acionado = true
                            cartao.remover()
                        }
                    }
                }
            }
        }
    }
}
