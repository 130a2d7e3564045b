import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/notas": the active company's notes, newest first, with one search box. The state and the
// rows are the controller's; the page lays them out and carries out the navigation it asks for.
Page {
    id: pagina
    objectName: "paginaNotas"

    required property var contexto
    readonly property var controlador: contexto.controlador

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Notas NFS-e"

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "sincronizarNotas"
            Accessible.name: "Sincronizar com o Sistema Nacional"
            ToolTip.visible: hovered
            ToolTip.text: pagina.controlador.sincronizando ? pagina.controlador.progressoSincronizacao
                                                           : "Sincronizar com o Sistema Nacional"
            enabled: pagina.controlador.podeSincronizar
            contentItem: Icone {
                nome: "sync"
                opacity: parent.enabled ? 1 : 0.4
            }
            onClicked: pagina.controlador.sincronizar()
        }
        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "exportarNotas"
            Accessible.name: "Exportar notas"
            ToolTip.visible: hovered
            ToolTip.text: "Exportar notas"
            contentItem: Icone { nome: "archive" }
            onClicked: pagina.controlador.exportar()
        }
        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "emitirNovaNota"
            Accessible.name: "Emitir nova nota"
            ToolTip.visible: hovered
            ToolTip.text: "Emitir nova nota"
            contentItem: Icone { nome: "add" }
            onClicked: pagina.controlador.emitirNova()
        }
    }
    footer: MainNavBar {
        indiceSelecionado: 0
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // While a sync runs: what it has done so far.
        Pane {
            objectName: "progressoSincronizacao"
            Layout.fillWidth: true
            visible: pagina.controlador.sincronizando
            padding: 12
            background: Rectangle {
                color: AppTheme.light.surface
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: textoProgresso.text

            RowLayout {
                width: parent.width
                spacing: 12
                BusyIndicator {
                    running: pagina.controlador.sincronizando
                    implicitWidth: 24
                    implicitHeight: 24
                }
                Label {
                    id: textoProgresso
                    Layout.fillWidth: true
                    text: pagina.controlador.progressoSincronizacao
                    elide: Text.ElideRight
                    color: AppTheme.light.surfaceText
                }
            }
        }

        FiltroBar {
            id: filtroBar
            Layout.fillWidth: true
            Layout.margins: 12
            controlador: pagina.controlador
        }

        ListStateView {
            id: estado
            objectName: "listaNotas"
            Layout.fillWidth: true
            Layout.fillHeight: true
            modelo: pagina.controlador.notas
            quantidade: pagina.controlador.notas.quantidade
            carregando: pagina.controlador.carregando
            erro: pagina.controlador.erro
            tentarNovamente: function () { pagina.controlador.carregar() }
            mensagemCarregando: "Carregando notas..."
            iconeVazio: "receipt_long"
            tituloVazio: pagina.controlador.tituloVazio
            mensagemVazio: pagina.controlador.mensagemVazio
            acaoVazioRotulo: pagina.controlador.acaoVazio
            acaoVazio: function () {
                const limpar = pagina.controlador.buscaAtiva
                pagina.controlador.acaoDoVazio()
                if (limpar)
                    filtroBar.focar()
            }
            delegado: NotaTile {
                width: ListView.view ? ListView.view.width : 0
                aoTocar: function (id) { pagina.controlador.abrirNota(id) }
            }
        }
    }

    Connections {
        target: pagina.controlador
        function onRotaSolicitada(caminho, argumentos) {
            Shell.navegador.push(caminho, argumentos)
        }
        function onSincronizacaoConcluida(mensagem) {
            Shell.mostrarMensagem(mensagem)
        }
    }
}
