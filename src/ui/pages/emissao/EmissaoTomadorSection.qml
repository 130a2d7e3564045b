import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// Card "Tomador": a search field and a fixed-height single-choice list of customers.
CartaoConfiguracao {
    id: secao

    required property var controlador
    readonly property var selecao: controlador.tomador

    titulo: "Tomador"

    AppTextField {
        id: busca
        objectName: "buscaTomador"
        rotulo: "Buscar tomador (nome ou documento)"
        Layout.fillWidth: true
        aoMudar: function (texto) { secao.selecao.buscar(texto) }
        sufixo: Icone {
            nome: "search"
            color: AppTheme.light.hint
        }
    }

    // Always laid out: a choice must not move the rows below under the pointer.
    Label {
        objectName: "tomadorSelecionado"
        text: !secao.selecao.temSelecionado
              ? "Nenhum tomador selecionado."
              : "Selecionado: " + (secao.selecao.selecionadoNome !== "" ? secao.selecao.selecionadoNome
                                                                       : "tomador #" + secao.selecao.selecionadoId)
        font.pixelSize: AppTheme.light.bodyMedium
        color: secao.selecao.temSelecionado ? AppTheme.light.primary : AppTheme.light.hint
        elide: Text.ElideRight
        Layout.fillWidth: true
    }

    Rectangle {
        color: AppTheme.light.inputFill
        radius: 4
        implicitHeight: 200
        Layout.fillWidth: true

        BusyIndicator {
            anchors.centerIn: parent
            running: secao.selecao.carregando
            visible: running
        }
        Label {
            anchors.centerIn: parent
            visible: !secao.selecao.carregando && secao.selecao.quantidade === 0
            text: "Nenhum tomador encontrado."
            color: AppTheme.light.hint
        }
        ListView {
            id: lista
            objectName: "listaTomadores"
            anchors.fill: parent
            visible: !secao.selecao.carregando
            clip: true
            model: secao.selecao
            ScrollBar.vertical: ScrollBar {}
            // Keyboard: Tab reaches the list, the arrows move, Enter or Space chooses.
            activeFocusOnTab: count > 0
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: true
            highlight: Rectangle {
                objectName: "anelFoco"
                color: "transparent"
                radius: 4
                border.width: 2
                border.color: AppTheme.light.primary
                visible: lista.activeFocus
                z: 2
            }
            onActiveFocusChanged: {
                if (activeFocus && currentIndex < 0 && count > 0)
                    currentIndex = 0
            }
            Keys.onReturnPressed: secao.selecao.selecionarIndice(currentIndex)
            Keys.onEnterPressed: secao.selecao.selecionarIndice(currentIndex)
            Keys.onSpacePressed: secao.selecao.selecionarIndice(currentIndex)
            delegate: ItemDelegate {
                required property int index
                required property string nome
                required property string documento
                required property bool selecionado

                objectName: "opcaoTomador_" + index
                // The list is the keyboard stop; the arrows move between the rows.
                focusPolicy: Qt.NoFocus
                width: lista.width
                highlighted: selecionado
                Accessible.role: Accessible.RadioButton
                Accessible.name: nome
                Accessible.checked: selecionado
                onClicked: secao.selecao.selecionarIndice(index)
                Keys.onReturnPressed: secao.selecao.selecionarIndice(index)
                Keys.onEnterPressed: secao.selecao.selecionarIndice(index)
                contentItem: RowLayout {
                    spacing: 12
                    Icone {
                        nome: selecionado ? "radio_button_checked" : "radio_button_unchecked"
                        color: selecionado ? AppTheme.light.primary : AppTheme.light.hint
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            text: nome
                            font.pixelSize: AppTheme.light.bodyLarge
                            color: AppTheme.light.surfaceText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: documento
                            font.pixelSize: AppTheme.light.bodySmall
                            color: AppTheme.light.surfaceVariantText
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }
}
