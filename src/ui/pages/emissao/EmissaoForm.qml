import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The issuing form: the customer card, the service-and-values card, the error area and
// "Emitir NFS-e". The field validators run only on submit.
Flickable {
    id: form
    objectName: "formEmissao"

    required property var controlador

    // Runs every field's validator; issues only when all pass, else the first field in error
    // is scrolled to and focused.
    function enviar() {
        if (secaoServico.validar()) {
            form.controlador.emitir()
            return
        }
        const campo = secaoServico.primeiroErro()
        if (campo) {
            campo.campo.forceActiveFocus(Qt.TabFocusReason)
            form.mostrar(campo)
        }
    }

    contentWidth: width
    contentHeight: coluna.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ScrollBar.vertical: ScrollBar {}

    // Scrolls so that the item is in view (with a margin).
    function mostrar(item) {
        if (!item || !form.visible)
            return
        const topo = item.mapToItem(form.contentItem, 0, 0).y
        const margem = 16
        if (topo - margem < form.contentY)
            form.contentY = Math.max(0, topo - margem)
        else if (topo + item.height + margem > form.contentY + form.height)
            form.contentY = Math.min(Math.max(0, form.contentHeight - form.height),
                                     topo + item.height + margem - form.height)
    }

    // A tap on empty space ends the editing of the focused field.
    TapHandler {
        onTapped: form.forceActiveFocus()
    }

    // The field reached with Tab is scrolled into view.
    Connections {
        target: form.Window.window
        function onActiveFocusItemChanged() {
            const item = form.Window.window ? form.Window.window.activeFocusItem : null
            for (let pai = item; pai; pai = pai.parent) {
                if (pai === coluna) {
                    form.mostrar(item)
                    return
                }
            }
        }
    }

    // A failure of the issue is shown where the user looks: the error area is scrolled into view.
    Connections {
        target: form.controlador
        function onErroChanged() {
            if (form.controlador.erro !== "")
                Qt.callLater(function () {
                    form.mostrar(form.controlador.envioNaoConfirmado ? mensagensNaoConfirmado : areaErro)
                })
        }
    }

    ColumnLayout {
        id: coluna
        x: 16
        y: 16
        width: form.width - 32
        spacing: 16

        Label {
            objectName: "avisoEdicao"
            visible: form.controlador.avisoEdicao !== ""
            text: form.controlador.avisoEdicao
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.primary
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        // A send that may have reached the API: an information, not a rejection.
        Rectangle {
            objectName: "avisoNaoConfirmado"
            visible: form.controlador.envioNaoConfirmado
            color: "#FFF4E0"
            radius: AppTheme.light.radius
            border.width: 1
            border.color: AppTheme.light.amber
            implicitHeight: linhaAviso.implicitHeight + 24
            Layout.fillWidth: true

            RowLayout {
                id: linhaAviso
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Icone {
                    nome: "info"
                    color: AppTheme.light.amber
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    text: "O envio anterior desta nota pode ter chegado à SEFIN. Ao enviar de novo, " +
                          "o Quenora primeiro pergunta à SEFIN se ela já foi emitida, sem risco de nota em dobro."
                    font.pixelSize: AppTheme.light.bodyMedium
                    color: AppTheme.light.surfaceText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        EmissaoTomadorSection {
            controlador: form.controlador
            Layout.fillWidth: true
        }

        EmissaoServicoSection {
            id: secaoServico
            controlador: form.controlador
            Layout.fillWidth: true
        }

        EmissaoGruposSection {
            controlador: form.controlador
            Layout.fillWidth: true
        }

        AppErrorState {
            id: areaErro
            objectName: "erroEmissao"
            visible: form.controlador.erro !== "" && !form.controlador.envioNaoConfirmado
            mensagem: form.controlador.erro
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? implicitHeight + 32 : 0
        }
        // The messages of an unconfirmed send, in the warning colour.
        Label {
            id: mensagensNaoConfirmado
            objectName: "mensagensNaoConfirmado"
            visible: form.controlador.erro !== "" && form.controlador.envioNaoConfirmado
            text: form.controlador.erro
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.amber
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        AppButton {
            objectName: "emitirNfse"
            rotulo: form.controlador.envioNaoConfirmado ? "Confirmar e enviar novamente" : "Emitir NFS-e"
            icone: "note_add"
            larguraTotal: true
            carregando: form.controlador.emitindo || form.controlador.carregandoNota
            acao: function () { form.enviar() }
            // Enter presses the focused button, as Space does.
            Keys.onReturnPressed: form.enviar()
            Keys.onEnterPressed: form.enviar()
            Layout.fillWidth: true
        }
    }
}
