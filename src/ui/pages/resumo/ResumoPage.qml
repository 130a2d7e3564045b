import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/resumo": the active company's last twelve competências, the month's and the year's cards,
// the Simples ceiling and the top customers. The figures and texts are the controller's; the
// page lays them out in one column, or two on a wide window.
Page {
    id: pagina
    objectName: "paginaResumo"

    required property var contexto
    readonly property var controlador: contexto.controlador
    readonly property bool larga: width >= 900

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Resumo"

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "relatorioDoMes"
            Accessible.name: "Relatório do mês"
            ToolTip.visible: hovered
            ToolTip.text: "Relatório do mês (PDF e CSV)"
            enabled: pagina.controlador.temEmpresa && !pagina.controlador.gerandoRelatorio
                     && !pagina.controlador.carregando
            contentItem: Icone {
                nome: "picture_as_pdf"
                opacity: parent.enabled ? 1 : 0.4
            }
            onClicked: pagina.controlador.gerarRelatorio()
        }
    }
    footer: MainNavBar {
        indiceSelecionado: 5
    }

    AppLoading {
        anchors.fill: parent
        visible: pagina.controlador.carregando && !pagina.controlador.temEmpresa
        mensagem: "Carregando resumo..."
    }

    AppErrorState {
        anchors.fill: parent
        visible: pagina.controlador.erro !== ""
        mensagem: pagina.controlador.erro
        rotuloTentar: pagina.controlador.temEmpresa ? "Tentar novamente" : ""
        tentar: pagina.controlador.temEmpresa ? function () { pagina.controlador.carregar() } : null
    }

    Flickable {
        id: rolagem
        objectName: "listaResumo"
        anchors.fill: parent
        visible: pagina.controlador.erro === "" && pagina.controlador.temEmpresa
        contentWidth: width
        contentHeight: coluna.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: coluna
            x: 16
            y: 16
            width: rolagem.width - 32
            spacing: 16

            SeletorMesResumo {
                Layout.fillWidth: true
                controlador: pagina.controlador
            }
            GraficoMeses {
                Layout.fillWidth: true
                controlador: pagina.controlador
            }
            CartoesResumo {
                Layout.fillWidth: true
                controlador: pagina.controlador
                colunas: pagina.larga ? 4 : 2
            }
            GridLayout {
                Layout.fillWidth: true
                columns: pagina.larga ? 2 : 1
                columnSpacing: 16
                rowSpacing: 16

                MedidorTeto {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 1
                    controlador: pagina.controlador
                    visible: pagina.controlador.temTeto
                }
                ClientesPrincipais {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 1
                    controlador: pagina.controlador
                }
            }
        }
    }

    Connections {
        target: pagina.controlador
        function onRotaSolicitada(caminho, argumentos) {
            Shell.navegador.sairPara(caminho, argumentos)
        }
        function onRelatorioConcluido(mensagem) {
            if (mensagem !== "")
                Shell.mostrarMensagem(mensagem)
        }
    }
}
