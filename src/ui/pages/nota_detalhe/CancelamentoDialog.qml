import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// "Cancelar NFS-e": the reason code, the justification (15 to 255 characters, the API's text
// rule applied as the user leaves the field) and the confirmation; closes itself when the note
// was cancelled.
Dialog {
    id: dialogo
    objectName: "dialogoCancelamento"

    property var controlador

    title: "Cancelar NFS-e"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 400, 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The focus goes back where it was once this closes (Escape included).
    property Item focoAnterior: null
    property bool focoAnteriorVisivel: false
    onAboutToShow: {
        focoAnterior = Overlay.overlay ? Overlay.overlay.Window.activeFocusItem : null
        focoAnteriorVisivel = focoAnterior !== null && focoAnterior.visualFocus === true
    }
    function devolverFoco() {
        if (focoAnterior && focoAnterior.visible)
            focoAnterior.forceActiveFocus(focoAnteriorVisivel ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    onOpened: motivo.forceActiveFocus()
    onClosed: devolverFoco()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 8

        Label {
            objectName: "erroCancelamento"
            visible: dialogo.controlador.erro !== ""
            text: dialogo.controlador.erro
            color: AppTheme.light.error
            font.pixelSize: 13
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Tipo de motivo"
            font.pixelSize: AppTheme.light.bodySmall
            color: escolhaMotivo.activeFocus ? AppTheme.light.primary : AppTheme.light.surfaceVariantText
        }
        ComboBox {
            id: escolhaMotivo
            objectName: "escolhaMotivo"
            Layout.fillWidth: true
            model: dialogo.controlador.motivosCancelamento
            textRole: "texto"
            valueRole: "codigo"
            currentIndex: dialogo.controlador.indiceMotivoPadrao
            font.pixelSize: AppTheme.light.bodyMedium
            Accessible.name: "Tipo de motivo do cancelamento"
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "opcaoMotivo_" + modelData.codigo
                width: ListView.view ? ListView.view.width : implicitWidth
                text: modelData.texto
                font.pixelSize: AppTheme.light.bodyMedium
                highlighted: escolhaMotivo.highlightedIndex === index
            }
            KeyNavigation.tab: motivo
            KeyNavigation.backtab: desistir
            AnelFoco { mostrar: parent.visualFocus; radius: 4 }
        }
        Label {
            text: "Motivo do cancelamento"
            font.pixelSize: AppTheme.light.bodySmall
            color: motivo.activeFocus ? AppTheme.light.primary : AppTheme.light.surfaceVariantText
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 88
            TextArea {
                id: motivo
                objectName: "campoMotivo"
                wrapMode: TextEdit.Wrap
                font.pixelSize: AppTheme.light.bodyLarge
                Accessible.role: Accessible.EditableText
                Accessible.name: "Motivo do cancelamento"
                // At most 255 characters: what goes beyond is dropped as it is typed or pasted.
                onTextChanged: {
                    if (text.length > 255) {
                        const posicao = Math.min(cursorPosition, 255)
                        text = text.substring(0, 255)
                        cursorPosition = posicao
                    }
                }
                onEditingFinished: {
                    const normal = dialogo.controlador.normalizarMotivo(text)
                    if (normal !== text)
                        text = normal
                }
                // The buttons sit in the box's own list, which Tab does not enter: the order is
                // spelled out, reason code → justification → "Confirmar cancelamento" →
                // "Voltar" → reason code.
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: confirmar
                KeyNavigation.backtab: escolhaMotivo
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "mensagemMotivo"
                text: dialogo.controlador.erroMotivo !== "" ? dialogo.controlador.erroMotivo
                                                             : "Mínimo 15 e máximo 255 caracteres."
                color: dialogo.controlador.erroMotivo !== "" ? AppTheme.light.error
                                                              : AppTheme.light.surfaceVariantText
                font.pixelSize: AppTheme.light.bodySmall
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "contadorMotivo"
                text: dialogo.controlador.contadorMotivo(motivo.text)
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.surfaceVariantText
            }
        }
    }

    footer: DialogButtonBox {
        AppButton {
            id: desistir
            objectName: "desistirCancelamento"
            KeyNavigation.tab: escolhaMotivo
            KeyNavigation.backtab: confirmar
            rotulo: "Voltar"
            estilo: "text"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        AppButton {
            id: confirmar
            objectName: "confirmarCancelamento"
            KeyNavigation.tab: desistir
            KeyNavigation.backtab: motivo
            rotulo: "Confirmar cancelamento"
            estilo: "destructive"
            carregando: dialogo.controlador.cancelando
            acao: function () {
                motivo.text = dialogo.controlador.normalizarMotivo(motivo.text)
                dialogo.controlador.cancelar(motivo.text, escolhaMotivo.currentValue)
            }
        }
    }

    Connections {
        target: dialogo.controlador
        function onCancelamentoConcluido(sucesso) {
            if (sucesso && dialogo.opened)
                dialogo.close()
        }
    }
}
