import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The note's sends by e-mail, newest first: to whom, when and the result (with the server's
// reason when it was not sent).
ColumnLayout {
    id: historico

    property var envios: []

    spacing: 8

    Label {
        objectName: "semEnvios"
        visible: historico.envios.length === 0
        text: "Nenhum envio por e-mail ainda."
        color: AppTheme.light.hint
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Repeater {
        objectName: "listaEnvios"
        model: historico.envios
        delegate: ColumnLayout {
            required property var modelData
            spacing: 2
            Layout.fillWidth: true

            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                Icone {
                    nome: modelData.enviado ? "check_circle" : modelData.falhou ? "error" : "schedule"
                    tamanho: 18
                    color: modelData.enviado ? AppTheme.light.secondary
                                             : modelData.falhou ? AppTheme.light.error : AppTheme.light.hint
                }
                Label {
                    text: modelData.tipo + " — " + modelData.resultado + " — " + modelData.quando
                    font.weight: Font.DemiBold
                    color: modelData.falhou ? AppTheme.light.error : AppTheme.light.surfaceText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
            LinhaDado {
                rotulo: "Para"
                valor: modelData.para
                Layout.fillWidth: true
            }
            LinhaDado {
                visible: modelData.detalhe !== ""
                rotulo: "Motivo"
                valor: modelData.detalhe
                Layout.fillWidth: true
            }
        }
    }
}
