import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// A single choice among a few segments side by side; `valor` is the selected segment's value.
// Choosing another segment emits escolhido with its value.
Rectangle {
    id: escolha

    // [{ "rotulo": text, "valor": value }]
    property var opcoes: []
    property var valor
    property bool habilitada: true

    signal escolhido(var valor)

    implicitHeight: 40
    radius: 8
    color: AppTheme.light.surface
    border.width: 1
    border.color: AppTheme.light.outline
    opacity: habilitada ? 1 : 0.55

    RowLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Repeater {
            model: escolha.opcoes
            delegate: AbstractButton {
                id: segmento

                required property var modelData
                required property int index
                readonly property bool selecionado: modelData.valor === escolha.valor

                objectName: "segmento_" + modelData.rotulo
                enabled: escolha.habilitada
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.rotulo
                Accessible.checked: selecionado
                focusPolicy: Qt.StrongFocus
                onClicked: {
                    if (!selecionado)
                        escolha.escolhido(modelData.valor)
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                background: Rectangle {
                    radius: 7
                    color: segmento.selecionado ? AppTheme.light.indicator
                         : (segmento.pressed ? AppTheme.light.inputFill : "transparent")

                    Rectangle {
                        visible: segmento.index > 0
                        width: 1
                        height: parent.height
                        color: AppTheme.light.outline
                    }
                    AnelFoco {
                        mostrar: segmento.visualFocus
                        recuo: 1
                        radius: 7
                    }
                }
                contentItem: Item {
                    implicitWidth: linha.implicitWidth
                    implicitHeight: linha.implicitHeight

                    RowLayout {
                        id: linha
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 8)
                        spacing: 6

                        Icone {
                            visible: segmento.selecionado
                            nome: "check"
                            tamanho: 18
                            color: AppTheme.light.primary
                        }
                        Label {
                            text: segmento.modelData.rotulo
                            elide: Text.ElideRight
                            font.pixelSize: AppTheme.light.labelLarge
                            font.weight: Font.DemiBold
                            color: segmento.selecionado ? AppTheme.light.primary : AppTheme.light.surfaceText
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }
}
