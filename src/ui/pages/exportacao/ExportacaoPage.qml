import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/exportacao": the filter (competência or a range of days), the export with its progress
// and cancellation, the result with sharing, and the history of the active company's
// environment. The state is the controller's; the page lays it out and forwards the actions.
Page {
    id: pagina
    objectName: "paginaExportacao"

    required property var contexto
    readonly property var controlador: contexto.controlador
    readonly property alias seletor: seletorData

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Exportação"
        voltar: Shell.navegador.profundidade > 1
    }

    Flickable {
        id: lista
        objectName: "listaExportacao"
        anchors.fill: parent
        contentWidth: width
        contentHeight: coluna.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: coluna
            x: 16
            y: 16
            width: lista.width - 32
            spacing: 16

            FiltroCard {
                tela: pagina
                Layout.fillWidth: true
            }
            ResultadoCard {
                tela: pagina
                Layout.fillWidth: true
            }
            HistoricoCard {
                tela: pagina
                Layout.fillWidth: true
            }
        }
    }

    // One picker for both tiles; `paraFim` says which date it answers.
    SeletorData {
        id: seletorData

        property bool paraFim: false

        onEscolhida: (iso) => {
            if (paraFim)
                pagina.controlador.definirDataFim(iso)
            else
                pagina.controlador.definirDataInicio(iso)
        }
    }

    Connections {
        target: pagina.controlador

        function onExportacaoCancelada() {
            if (pagina.visible)
                Shell.mostrarMensagem("Exportação cancelada.")
        }
        function onCaminhoCopiado() {
            if (pagina.visible)
                Shell.mostrarMensagem("Caminho copiado.")
        }
    }

    // A white card without elevation; `titulo` is left out when empty.
    component Cartao: Rectangle {
        id: cartao

        property string titulo
        default property alias conteudo: colunaCartao.data

        color: AppTheme.light.surface
        radius: AppTheme.light.radius
        border.width: 1
        border.color: AppTheme.light.outline
        implicitHeight: colunaCartao.implicitHeight + 32

        ColumnLayout {
            id: colunaCartao
            x: 16
            y: 16
            width: cartao.width - 32
            spacing: 12

            Label {
                visible: cartao.titulo !== ""
                text: cartao.titulo
                font.pixelSize: AppTheme.light.titleSmall
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
        }
    }

    component FiltroCard: Cartao {
        id: filtro

        required property var tela

        EscolhaSegmentada {
            objectName: "escolhaModo"
            Layout.fillWidth: true
            opcoes: [{ "rotulo": "Competência", "valor": 1 }, { "rotulo": "Intervalo", "valor": 2 }]
            valor: tela.controlador.modo
            habilitada: !tela.controlador.exportando
            onEscolhido: (valor) => { tela.controlador.modo = valor }
        }
        AppTextField {
            objectName: "campoCompetencia"
            visible: tela.controlador.modo === 1
            rotulo: "Competência (AAAA-MM)"
            // The month exported while the field is empty.
            dica: tela.controlador.competencia
            campo.maximumLength: 7
            aoMudar: function (texto) { tela.controlador.competencia = texto }
            Layout.fillWidth: true
        }
        RowLayout {
            objectName: "datasIntervalo"
            visible: tela.controlador.modo === 2
            spacing: 12
            Layout.fillWidth: true

            CampoData {
                objectName: "dataInicial"
                seletor: filtro.tela.seletor
                controlador: filtro.tela.controlador
                rotulo: "Data inicial"
                textoEscolhido: tela.controlador.dataInicioTexto
                iso: tela.controlador.dataInicio
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
            CampoData {
                objectName: "dataFinal"
                seletor: filtro.tela.seletor
                controlador: filtro.tela.controlador
                rotulo: "Data final"
                textoEscolhido: tela.controlador.dataFimTexto
                iso: tela.controlador.dataFim
                paraFim: true
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
            }
        }
        AppSwitchTile {
            objectName: "permitirNotasSemXml"
            rotulo: "Concluir mesmo sem o XML de alguma nota (listada no resumo)"
            leftPadding: 0
            valor: tela.controlador.permitirNotasSemXml
            aoMudar: function (valor) { tela.controlador.permitirNotasSemXml = valor }
            Layout.fillWidth: true
        }
        Label {
            text: "PDF não disponível na exportação em lote. Use \"Baixar PDF\" na tela de detalhe de cada nota "
                  + "autorizada para obter o DANFSE oficial."
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "botaoExportar"
            rotulo: "Exportar"
            icone: "inventory_2"
            larguraTotal: true
            carregando: tela.controlador.exportando
            acao: function () { tela.controlador.exportar() }
        }
        ColumnLayout {
            objectName: "progresso"
            visible: tela.controlador.exportando
            spacing: 8
            Layout.fillWidth: true

            ProgressBar {
                objectName: "barraProgresso"
                from: 0
                to: Math.max(1, tela.controlador.totalNotas)
                value: tela.controlador.notasConcluidas
                indeterminate: tela.controlador.totalNotas === 0
                Material.accent: AppTheme.light.primary
                Layout.fillWidth: true
            }
            Label {
                objectName: "textoProgresso"
                text: tela.controlador.progressoTexto
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceVariantText
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "cancelarExportacao"
                rotulo: tela.controlador.cancelando ? "Cancelando..." : "Cancelar"
                estilo: "outlined"
                icone: "close"
                enabled: !tela.controlador.cancelando
                acao: function () { tela.controlador.cancelar() }
            }
        }
    }

    component ResultadoCard: Cartao {
        required property var tela

        visible: tela.controlador.erro !== "" || tela.controlador.ultimoArquivo !== ""

        AppErrorState {
            objectName: "erroExportacao"
            visible: tela.controlador.erro !== ""
            mensagem: tela.controlador.erro
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 180 : 0
        }
        ColumnLayout {
            objectName: "exportacaoConcluida"
            visible: tela.controlador.erro === "" && tela.controlador.ultimoArquivo !== ""
            spacing: 12
            Layout.fillWidth: true

            RowLayout {
                spacing: 8

                Icone {
                    nome: "check_circle"
                    color: AppTheme.light.secondary
                }
                Label {
                    text: "Exportação concluída!"
                    font.pixelSize: AppTheme.light.titleSmall
                    font.weight: Font.DemiBold
                    color: AppTheme.light.surfaceText
                    Layout.fillWidth: true
                }
            }
            Label {
                objectName: "avisoNotasSemXml"
                visible: tela.controlador.avisoNotasSemXml !== ""
                text: tela.controlador.avisoNotasSemXml
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            TextEdit {
                objectName: "arquivoExportado"
                text: "Arquivo: " + tela.controlador.ultimoArquivo
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceVariantText
                Layout.fillWidth: true
            }
            Label {
                objectName: "compartilhamentoIndisponivel"
                visible: tela.controlador.compartilhamentoIndisponivel
                text: "Nenhum gerenciador de arquivos respondeu. Copie o caminho do arquivo."
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.amber
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppButton {
                objectName: "copiarCaminho"
                visible: tela.controlador.compartilhamentoIndisponivel
                rotulo: "Copiar caminho"
                estilo: "outlined"
                icone: "content_copy"
                acao: function () { tela.controlador.copiarCaminho() }
            }
            AppButton {
                objectName: "compartilhar"
                rotulo: "Compartilhar"
                estilo: "outlined"
                icone: "share"
                acao: function () { tela.controlador.compartilhar() }
            }
        }
    }

    component HistoricoCard: Cartao {
        required property var tela

        titulo: "Histórico de exportações"

        AppEmptyState {
            objectName: "historicoVazio"
            visible: tela.controlador.historicoVazio
            icone: "history"
            titulo: "Nenhuma exportação realizada ainda."
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 140 : 0
        }
        ColumnLayout {
            objectName: "historico"
            visible: !tela.controlador.historicoVazio
            spacing: 0
            Layout.fillWidth: true

            Repeater {
                objectName: "linhasHistorico"
                model: tela.controlador.historico
                delegate: ColumnLayout {
                    id: linha

                    required property int index
                    required property string titulo
                    required property string subtitulo

                    spacing: 0
                    Layout.fillWidth: true

                    Rectangle {
                        visible: linha.index > 0
                        color: AppTheme.light.outline
                        implicitHeight: 1
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 12
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8

                        Icone {
                            nome: "inventory_2"
                            color: AppTheme.light.surfaceVariantText
                        }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true

                            Label {
                                text: linha.titulo
                                elide: Text.ElideRight
                                font.pixelSize: AppTheme.light.bodyLarge
                                color: AppTheme.light.surfaceText
                                Layout.fillWidth: true
                            }
                            Label {
                                text: linha.subtitulo
                                elide: Text.ElideRight
                                font.pixelSize: AppTheme.light.bodySmall
                                color: AppTheme.light.surfaceVariantText
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }

    // The control Tab reaches is scrolled into view.
    RolarParaFoco {
        lista: lista
    }
}
