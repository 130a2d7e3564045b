import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The twelve competências as bars, the chosen month in the primary colour. Each bar is a button:
// hovering or focusing it shows its values, a click opens the notes of that competência.
CartaoNota {
    id: grafico

    required property var controlador

    titulo: "Faturamento dos últimos 12 meses"

    RowLayout {
        objectName: "barrasResumo"
        Layout.fillWidth: true
        Layout.preferredHeight: 200
        spacing: 4

        Repeater {
            model: grafico.controlador.barras
            delegate: AbstractButton {
                id: barra
                required property var modelData
                required property int index

                objectName: "barra_" + modelData.competencia
                // Equal shares, whatever the width of each month's label.
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.dica
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: modelData.dica
                ToolTip.delay: 300
                onClicked: grafico.controlador.abrirCompetencia(index)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                contentItem: ColumnLayout {
                    spacing: 4
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Rectangle {
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(parent.width, 56)
                            // A month without revenue still shows a sliver to click.
                            height: Math.max(2, parent.height * barra.modelData.proporcao)
                            radius: 3
                            color: barra.modelData.atual ? AppTheme.light.primary : AppTheme.light.indicator
                            border.width: barra.hovered || barra.visualFocus ? 2 : 0
                            border.color: AppTheme.light.focusRing
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: barra.modelData.rotulo
                        font.pixelSize: 10
                        color: AppTheme.light.surfaceVariantText
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
    Label {
        Layout.fillWidth: true
        text: "Toque numa barra para ver as notas da competência."
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.WordWrap
    }
}
