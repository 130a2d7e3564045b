import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// The view of AppConfirmDialog.show: modal, not closed by a tap outside.
Dialog {
    id: dialogo

    property string titulo
    property string mensagem
    property string confirmar
    property bool destrutivo: false
    property string detalhe
    property var aoResponder: null
    property bool respondido: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 400)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    Material.background: AppTheme.light.surface

    function responder(sim) {
        if (respondido)
            return
        respondido = true
        if (aoResponder)
            aoResponder(sim)
        close()
    }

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
    // The keyboard starts on "Cancelar" (shown by its ring): Enter never confirms unasked.
    onOpened: botaoCancelar.forceActiveFocus(Qt.TabFocusReason)

    onClosed: {
        // Closed any other way (Escape): no.
        responder(false)
        devolverFoco()
        destroy()
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: dialogo.titulo
            font.family: AppTheme.light.fontFamily
            font.pixelSize: AppTheme.light.titleMedium
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: dialogo.mensagem
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: dialogo.detalhe !== ""
            text: dialogo.detalhe
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        // Side by side at the right when they fit, else stacked: never past the dialog's edge.
        Flow {
            id: botoes
            Layout.fillWidth: true
            Layout.topMargin: 8
            layoutDirection: Qt.RightToLeft
            spacing: 8

            AppButton {
                id: botaoConfirmar
                objectName: "botaoConfirmar"
                // Only once fully open: a stray click as the question appears answers nothing.
                enabled: dialogo.opened
                width: Math.min(implicitWidth, botoes.width)
                rotulo: dialogo.confirmar
                estilo: dialogo.destrutivo ? "destructive" : "filled"
                acao: function () { dialogo.responder(true) }
            }
            AppButton {
                id: botaoCancelar
                objectName: "botaoCancelar"
                enabled: dialogo.opened
                width: Math.min(implicitWidth, botoes.width)
                rotulo: "Cancelar"
                estilo: "text"
                acao: function () { dialogo.responder(false) }
            }
        }
    }
}
