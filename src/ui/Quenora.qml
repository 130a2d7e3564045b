import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quenora.App
import Quenora.Ui

// The root view: the light theme, the page stack that follows the navigator, the snackbar
// and the tap outside any control that ends the editing of a text field.
Item {
    id: raiz

    implicitWidth: 390
    implicitHeight: 844

    Material.theme: Material.Light
    Material.primary: AppTheme.light.primary
    Material.accent: AppTheme.light.primary
    Material.background: AppTheme.light.background
    Material.foreground: AppTheme.light.surfaceText
    Material.elevation: 0

    // Every button's tool tip is one shared popup, which stays on screen while it fades out
    // after its page was replaced: it must never take a click meant for the new page.
    Binding {
        target: raiz.ToolTip.toolTip
        property: "enabled"
        value: false
    }
    Binding {
        target: raiz.ToolTip.toolTip
        property: "exit"
        value: null
    }

    Component {
        id: hostDePagina
        PaginaHost {}
    }

    // A tap that no control consumes ends the editing of a text field.
    AreaSemFoco {
        anchors.fill: parent

        StackView {
            id: pilha
            objectName: "pilha"
            anchors.fill: parent
        }
    }

    Connections {
        target: Shell.navegador
        function onPaginaEmpilhada(pagina) {
            pilha.push(hostDePagina, { "contexto": pagina })
        }
        function onPilhaSubstituida(pagina) {
            if (pilha.depth === 0)
                pilha.push(hostDePagina, { "contexto": pagina }, StackView.Immediate)
            else
                pilha.replace(null, hostDePagina, { "contexto": pagina })
        }
        function onPaginaDesempilhada() {
            pilha.pop()
        }
    }

    Rectangle {
        id: snackbar
        objectName: "snackbar"
        property alias texto: textoSnackbar.text

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 140
        width: parent.width - 32
        height: textoSnackbar.implicitHeight + 28
        radius: AppTheme.light.radius
        color: AppTheme.light.snackbar
        visible: opacity > 0
        opacity: 0
        z: 10

        Behavior on opacity { NumberAnimation { duration: 150 } }

        Label {
            id: textoSnackbar
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            wrapMode: Text.Wrap
            color: AppTheme.light.snackbarText
            font.pixelSize: AppTheme.light.bodyMedium
        }
        Timer {
            id: tempoSnackbar
            interval: 4000
            onTriggered: snackbar.opacity = 0
        }
    }

    Connections {
        target: Shell
        function onMensagemSolicitada(texto) {
            snackbar.texto = texto
            snackbar.opacity = 1
            tempoSnackbar.restart()
        }
    }

    // The save-as dialog the domain asks for (saving a note's XML or PDF elsewhere): the
    // desktop's, else the application's own. At start-up made after the first frame.
    Loader {
        id: dialogosSalvar
        // The save request the dialog answers.
        property int pedido: 0

        active: !Shell.inicioEmCurso
        source: "DialogosArquivo.qml"
        onLoaded: {
            item.nome = "dialogoSalvar"
            item.salvar = true
        }
    }
    Connections {
        target: dialogosSalvar.item
        function onAceito(arquivo) { Shell.dialogoSalvar.responder(dialogosSalvar.pedido, arquivo) }
        function onRecusado() { Shell.dialogoSalvar.cancelar(dialogosSalvar.pedido) }
    }

    Connections {
        target: Shell.dialogoSalvar
        function onSolicitado(pedido, titulo, pastaInicial, sugestao, filtro) {
            if (dialogosSalvar.item === null)
                Shell.concluirInicio()  // asked before the first frame: the dialogs are made now
            const dialogos = dialogosSalvar.item
            if (dialogos.dialogo.visible)
                Shell.dialogoSalvar.cancelar(dialogosSalvar.pedido)
            dialogosSalvar.pedido = pedido
            dialogos.titulo = titulo
            dialogos.filtros = [filtro]
            dialogos.dialogo.currentFolder = pastaInicial
            dialogos.dialogo.selectedFile = sugestao
            dialogos.abrir(raiz.Window.window)
        }
        function onSubstituicaoSolicitada(pedido, nomeArquivo, pasta) {
            AppConfirmDialog.show(raiz, "Substituir arquivo?",
                                  "Já existe o arquivo \"" + nomeArquivo + "\" em " + pasta + ".",
                                  "Substituir", true, "O arquivo existente será substituído pelo novo.",
                                  function (sim) { Shell.dialogoSalvar.confirmarSubstituicao(pedido, sim) })
        }
    }

    // The unsaved-edits guard of the shell: leaving a form with changes asks first.
    Connections {
        target: Shell.navegador
        function onDescarteSolicitado(titulo, mensagem, confirmar, destrutivo) {
            AppConfirmDialog.show(raiz, titulo, mensagem, confirmar, destrutivo, "",
                                  function (sim) { Shell.navegador.responderDescarte(sim) })
        }
        function onFechamentoAutorizado() {
            raiz.saidaAutorizada = true
            raiz.Window.window.close()
        }
    }

    // Closing the window (its button, Ctrl+Q) goes through the same guard; a note being sent
    // is waited for.
    property bool saidaAutorizada: false
    Connections {
        target: raiz.Window.window
        function onClosing(evento) {
            if (raiz.saidaAutorizada || !Shell.navegador.fechamentoPerguntaAntes())
                return
            evento.accepted = false
            Shell.navegador.fecharJanela()
        }
    }
    Shortcut {
        objectName: "atalhoSair"
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: raiz.Window.window.close()
    }

    Component.onCompleted: Shell.abrirRotaInicial()
}
