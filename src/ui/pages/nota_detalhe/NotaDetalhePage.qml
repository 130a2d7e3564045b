import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/notas/:id": one note's status, data, customer and events, and the actions its status
// allows. The state is the controller's; the page lays it out, opens the dialogs and carries
// out the navigation the controller asks for.
Page {
    id: pagina
    objectName: "paginaNotaDetalhe"

    required property var contexto
    readonly property var controlador: contexto.controlador

    function abrirCancelamento() {
        controlador.limparErro()
        dialogoCancelamento.open()
    }
    function abrirExclusao() {
        controlador.limparErro()
        if (controlador.envioNaoConfirmado) {
            dialogoEnvioIncerto.open()
            return
        }
        AppConfirmDialog.show(pagina, "Excluir nota", controlador.mensagemExclusao,
                              "Excluir", true, "", function (sim) {
                                  if (sim)
                                      pagina.controlador.excluir()
                              })
    }

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: pagina.controlador.titulo
        voltar: true
    }

    AppLoading {
        anchors.fill: parent
        visible: pagina.controlador.carregando
        mensagem: "Carregando nota..."
    }
    AppErrorState {
        objectName: "erroNota"
        anchors.fill: parent
        visible: !pagina.controlador.carregando && pagina.controlador.erro !== ""
        mensagem: pagina.controlador.erro
        rotuloTentar: "Tentar novamente"
        tentar: function () { pagina.controlador.carregar() }
    }
    AppEmptyState {
        objectName: "notaNaoEncontrada"
        anchors.fill: parent
        visible: !pagina.controlador.carregando && pagina.controlador.erro === "" && !pagina.controlador.temNota
        icone: "receipt_long"
        titulo: "Nota não encontrada"
    }

    // The focused action stays in view (the actions may run below the window's edge).
    RolarParaFoco {
        lista: rolagem
    }

    Flickable {
        id: rolagem
        objectName: "cartoesNota"
        anchors.fill: parent
        visible: !pagina.controlador.carregando && pagina.controlador.erro === "" && pagina.controlador.temNota
        contentWidth: width
        contentHeight: coluna.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: coluna
            x: 16
            y: 16
            width: rolagem.width - 32
            spacing: 12

            CartaoNota {
                objectName: "cartaoStatus"
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: "Status da nota: " + pagina.controlador.statusLabel
                                 + (pagina.controlador.emitidaFora ? ". " + pagina.controlador.rotuloOrigem : "")

                RowLayout {
                    spacing: 12
                    Icone {
                        nome: pagina.controlador.statusIcone
                        tamanho: 32
                        color: pagina.controlador.statusCor
                    }
                    ColumnLayout {
                        spacing: 0
                        Label {
                            text: "Status"
                            font.pixelSize: AppTheme.light.bodySmall
                            color: AppTheme.light.surfaceVariantText
                        }
                        Label {
                            objectName: "statusNota"
                            text: pagina.controlador.statusLabel
                            font.pixelSize: AppTheme.light.titleMedium
                            font.weight: Font.DemiBold
                            color: AppTheme.light.surfaceText
                        }
                        Label {
                            objectName: "origemNota"
                            visible: pagina.controlador.emitidaFora
                            text: pagina.controlador.rotuloOrigem
                            font.pixelSize: AppTheme.light.bodySmall
                            color: AppTheme.light.surfaceVariantText
                        }
                    }
                }
                Label {
                    objectName: "resultadoConfirmacao"
                    visible: pagina.controlador.resultadoConfirmacao !== ""
                    text: pagina.controlador.resultadoConfirmacao
                    wrapMode: Text.Wrap
                    color: AppTheme.light.surfaceText
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "vinculoSubstituicao"
                    visible: pagina.controlador.vinculoSubstituicao !== ""
                    rotulo: pagina.controlador.vinculoSubstituicao
                    icone: "find_replace"
                    estilo: "text"
                    acao: function () { pagina.controlador.abrirVinculoSubstituicao() }
                }
            }

            CartaoNota {
                titulo: "Dados da nota"
                Layout.fillWidth: true
                Repeater {
                    model: pagina.controlador.dados
                    delegate: LinhaDado {
                        required property var modelData
                        rotulo: modelData.rotulo
                        valor: modelData.valor
                        Layout.fillWidth: true
                    }
                }
            }

            CartaoNota {
                objectName: "cartaoTomador"
                visible: pagina.controlador.tomador.length > 0
                titulo: "Tomador"
                Layout.fillWidth: true
                Repeater {
                    model: pagina.controlador.tomador
                    delegate: LinhaDado {
                        required property var modelData
                        rotulo: modelData.rotulo
                        valor: modelData.valor
                        Layout.fillWidth: true
                    }
                }
            }

            CartaoNota {
                objectName: "cartaoEventos"
                visible: pagina.controlador.eventos.length > 0
                titulo: "Eventos"
                Layout.fillWidth: true
                Repeater {
                    model: pagina.controlador.eventos
                    delegate: ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: modelData.titulo + " — " + modelData.situacao + " em " + modelData.data
                            font.weight: Font.DemiBold
                            color: modelData.aceito ? AppTheme.light.secondary : AppTheme.light.error
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        LinhaDado {
                            rotulo: "Motivo"
                            valor: modelData.justificativa
                            Layout.fillWidth: true
                        }
                        LinhaDado {
                            rotulo: "Resposta"
                            valor: modelData.resposta
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            EnvioEmailSecao {
                controlador: pagina.controlador.envioEmail
                Layout.fillWidth: true
            }

            CartaoNota {
                objectName: "cartaoAcoes"
                titulo: "Ações"
                Layout.fillWidth: true

                RowLayout {
                    visible: pagina.controlador.podeBaixar
                    Layout.fillWidth: true
                    spacing: 8
                    AppButton {
                        objectName: "baixarPdf"
                        rotulo: "PDF"
                        icone: "picture_as_pdf"
                        estilo: "outlined"
                        carregando: pagina.controlador.acaoEmProgresso === "pdf"
                        acao: function () { pagina.controlador.baixarPdf() }
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                    AppButton {
                        objectName: "baixarXml"
                        rotulo: "XML"
                        icone: "code"
                        estilo: "outlined"
                        carregando: pagina.controlador.acaoEmProgresso === "xml"
                        acao: function () { pagina.controlador.baixarXml() }
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                    }
                }
                AvisoArquivoSalvo {
                    aviso: pagina.controlador.arquivoSalvo
                    Layout.fillWidth: true
                }
                AppButton {
                    objectName: "cancelarNota"
                    visible: pagina.controlador.podeCancelar
                    rotulo: "Cancelar nota"
                    icone: "cancel"
                    estilo: "destructive"
                    larguraTotal: true
                    acao: pagina.abrirCancelamento
                }
                AppButton {
                    objectName: "substituirNota"
                    visible: pagina.controlador.podeSubstituir
                    rotulo: "Substituir por nova nota"
                    icone: "find_replace"
                    larguraTotal: true
                    carregando: pagina.controlador.ocupado
                    acao: function () { pagina.controlador.substituir() }
                }
                SubstituirAutorizadaBotao {
                    controlador: pagina.controlador
                }
                AppButton {
                    objectName: "emitirIgual"
                    visible: pagina.controlador.podeEmitirIgual
                    rotulo: "Emitir outra igual"
                    icone: "content_copy"
                    estilo: "outlined"
                    larguraTotal: true
                    acao: function () { pagina.controlador.emitirIgual() }
                }
                AppButton {
                    objectName: "confirmarEnvio"
                    visible: pagina.controlador.envioNaoConfirmado
                    rotulo: "Confirmar com o Sistema Nacional"
                    icone: "sync"
                    larguraTotal: true
                    carregando: pagina.controlador.confirmando
                    acao: function () { pagina.controlador.confirmarComSistemaNacional() }
                }
                AppButton {
                    objectName: "editarNota"
                    visible: pagina.controlador.podeEditar
                    rotulo: "Editar nota"
                    icone: "edit"
                    larguraTotal: true
                    acao: function () { pagina.controlador.editar() }
                }
                AppButton {
                    objectName: "excluirNota"
                    visible: pagina.controlador.podeEditar
                    rotulo: "Excluir nota"
                    icone: "delete"
                    estilo: "destructive"
                    larguraTotal: true
                    carregando: pagina.controlador.ocupado
                    acao: pagina.abrirExclusao
                }
                Label {
                    objectName: "semAcoes"
                    visible: !pagina.controlador.podeBaixar && !pagina.controlador.podeCancelar
                             && !pagina.controlador.podeSubstituir && !pagina.controlador.podeEditar
                    text: "Nenhuma ação disponível para este status."
                    color: AppTheme.light.hint
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }
    }

    ExclusaoEnvioIncertoDialog {
        id: dialogoEnvioIncerto
        parent: Overlay.overlay
        controlador: pagina.controlador
    }

    CancelamentoDialog {
        id: dialogoCancelamento
        parent: Overlay.overlay
        controlador: pagina.controlador
    }

    Connections {
        target: pagina.controlador
        function onRotaSolicitada(caminho, argumentos, substituirEsta) {
            if (substituirEsta)
                Shell.navegador.pop()
            Shell.navegador.push(caminho, argumentos)
        }
        function onVoltarSolicitado() {
            Shell.navegador.pop()
        }
    }
}
