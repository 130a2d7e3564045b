import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The bottom of every top-level screen: the company selector above the main sections.
// Choosing a destination (also the selected one) replaces the whole stack by its route.
ColumnLayout {
    id: raiz

    property int indiceSelecionado: 0
    readonly property alias seletor: seletor

    spacing: 0

    // A page puts its footer ahead of its header and content among its children, and Tab
    // follows that order: moved after the content, the bar comes last, where it is drawn.
    function irParaOFimDoTab() {
        if (parent && parent.footer === raiz && parent.contentItem)
            Logica.colocarDepois(raiz, parent.contentItem)
    }
    onParentChanged: irParaOFimDoTab()
    Component.onCompleted: irParaOFimDoTab()

    SeletorEmpresa {
        id: seletor
        Layout.fillWidth: true
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 80
        color: AppTheme.light.surface

        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.light.outline
        }

        RowLayout {
            anchors.fill: parent
            anchors.topMargin: 1
            spacing: 0

            Repeater {
                model: [
                    { "rotulo": "Notas", "rota": "/notas", "icone": "receipt_long" },
                    { "rotulo": "Emitir", "rota": "/emissao", "icone": "note_add" },
                    { "rotulo": "Tomadores", "rota": "/tomadores", "icone": "people" },
                    { "rotulo": "Serviços", "rota": "/servicos", "icone": "category" },
                    { "rotulo": "Config", "rota": "/configuracao", "icone": "settings" },
                    { "rotulo": "Resumo", "rota": "/resumo", "icone": "bar_chart" }
                ]
                delegate: AbstractButton {
                    id: destino
                    required property var modelData
                    required property int index
                    readonly property bool selecionado: index === raiz.indiceSelecionado

                    objectName: "destino_" + modelData.rotulo
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.rotulo
                    Accessible.selected: selecionado
                    focusPolicy: Qt.StrongFocus
                    onClicked: Shell.navegador.sairPara(modelData.rota)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    contentItem: ColumnLayout {
                        spacing: 4
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 64
                            implicitHeight: 32
                            radius: 16
                            color: destino.selecionado ? AppTheme.light.indicator
                                 : (destino.pressed ? AppTheme.light.inputFill : "transparent")
                            AnelFoco {
                                mostrar: destino.visualFocus
                                recuo: -2
                                radius: 18
                            }
                            Icone {
                                anchors.centerIn: parent
                                nome: destino.modelData.icone
                                color: destino.selecionado ? AppTheme.light.primary : AppTheme.light.surfaceVariantText
                            }
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: destino.modelData.rotulo
                            font.pixelSize: AppTheme.light.labelSmall
                            font.weight: destino.selecionado ? Font.DemiBold : Font.Normal
                            color: destino.selecionado ? AppTheme.light.surfaceText : AppTheme.light.surfaceVariantText
                        }
                    }
                }
            }
        }
    }
}
