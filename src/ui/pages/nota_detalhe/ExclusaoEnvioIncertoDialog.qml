import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// Deleting a draft whose last send may have reached the national system: says so and offers to
// confirm with it first (nothing is sent again), to delete anyway, or to go back.
Dialog {
    id: dialogo
    objectName: "dialogoExclusaoEnvioIncerto"

    property var controlador

    title: "Excluir nota?"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 400, 520)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: confirmarApi.forceActiveFocus(Qt.TabFocusReason)

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 16

        Label {
            objectName: "mensagemExclusaoIncerta"
            text: dialogo.controlador.mensagemExclusao
            wrapMode: Text.Wrap
            color: AppTheme.light.surfaceText
            Layout.fillWidth: true
        }
        AppButton {
            id: confirmarApi
            objectName: "confirmarComSistemaNacional"
            rotulo: "Confirmar com o Sistema Nacional"
            icone: "sync"
            larguraTotal: true
            Layout.fillWidth: true
            acao: function () {
                dialogo.close()
                dialogo.controlador.confirmarComSistemaNacional()
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            AppButton {
                objectName: "voltarExclusao"
                rotulo: "Voltar"
                estilo: "text"
                acao: function () { dialogo.close() }
            }
            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "excluirMesmoAssim"
                rotulo: "Excluir mesmo assim"
                estilo: "destructive"
                acao: function () {
                    dialogo.close()
                    dialogo.controlador.excluir()
                }
            }
        }
    }
}
