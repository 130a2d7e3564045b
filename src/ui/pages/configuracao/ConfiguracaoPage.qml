import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/configuracao": the company's environment, the XML import, the company form, the
// certificate and the developer's contact. The state is the controller's; the page shows it,
// forwards the actions and answers the XML import's questions with its dialogs.
Page {
    id: pagina
    objectName: "paginaConfiguracao"

    required property var contexto
    readonly property var controlador: contexto.controlador

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: pagina.controlador.titulo
        voltar: Shell.navegador.profundidade > 1

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "recarregar"
            enabled: !pagina.controlador.carregando
            Accessible.name: "Recarregar"
            ToolTip.visible: hovered
            ToolTip.text: "Recarregar"
            contentItem: Icone { nome: "refresh" }
            onClicked: Shell.navegador.recarregar()
        }
    }
    footer: MainNavBar {
        indiceSelecionado: 4
    }

    AppLoading {
        objectName: "carregandoConfiguracoes"
        anchors.fill: parent
        visible: pagina.controlador.carregando
        mensagem: "Carregando configurações..."
    }

    Flickable {
        id: lista
        objectName: "listaConfiguracao"
        anchors.fill: parent
        visible: !pagina.controlador.carregando
        contentWidth: width
        contentHeight: coluna.implicitHeight + 32
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pulling the list down past its top reloads the active company.
        onDragEnded: {
            if (contentY < -72)
                Shell.navegador.recarregar()
        }

        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: coluna
            x: 16
            y: 16
            width: lista.width - 32
            spacing: 16

            AmbienteSection {
                Layout.fillWidth: true
                controlador: pagina.controlador
            }
            ImportarXmlSection {
                Layout.fillWidth: true
                controlador: pagina.controlador
            }
            EmpresaForm {
                id: formEmpresa
                Layout.fillWidth: true
                controlador: pagina.controlador
            }
            // Below the first screen: at start-up made after the first frame.
            Loader {
                active: !Shell.inicioEmCurso
                Layout.fillWidth: true
                sourceComponent: CertificadoUploadSection {
                    controlador: pagina.controlador
                }
            }
            Loader {
                active: !Shell.inicioEmCurso
                Layout.fillWidth: true
                sourceComponent: CartaoEmail {
                    controlador: pagina.controlador.configEmail
                }
            }
            // A failed load can be retried (nothing typed is lost then).
            AppErrorState {
                objectName: "erroConfiguracao"
                visible: pagina.controlador.falhaCarga
                mensagem: pagina.controlador.erro
                rotuloTentar: "Tentar novamente"
                tentar: function () { Shell.navegador.recarregar() }
                Layout.fillWidth: true
                Layout.preferredHeight: childrenRect.height + 32
            }
            // Any other failure (certificate, environment) is only reported, compactly: a
            // reload would throw away what was typed.
            Rectangle {
                objectName: "avisoErro"
                visible: pagina.controlador.erro !== "" && !pagina.controlador.falhaCarga
                color: AppTheme.light.errorContainer
                radius: AppTheme.light.radius
                implicitHeight: textoAviso.implicitHeight + 24
                Layout.fillWidth: true
                Accessible.role: Accessible.AlertMessage
                Accessible.name: pagina.controlador.erro

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Icone {
                        nome: "error"
                        tamanho: 20
                        color: AppTheme.light.error
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        id: textoAviso
                        text: pagina.controlador.erro
                        wrapMode: Text.Wrap
                        font.pixelSize: AppTheme.light.bodyMedium
                        color: AppTheme.light.error
                        Layout.fillWidth: true
                    }
                }
            }
            Loader {
                active: !Shell.inicioEmCurso
                Layout.fillWidth: true
                sourceComponent: BackupSection { controlador: Shell.backups }
            }
            Loader {
                active: !Shell.inicioEmCurso
                Layout.fillWidth: true
                sourceComponent: DesenvolvedorSection {
                    controlador: pagina.controlador
                }
            }
            Loader {
                active: !Shell.inicioEmCurso
                Layout.fillWidth: true
                sourceComponent: SobreSection {
                    controlador: pagina.controlador
                }
            }
        }
    }

    RolarParaFoco {
        id: rolagem
        lista: lista
    }

    // The open dialog of the XML import (the desktop's, else the application's own); the
    // controller reads the chosen file. At start-up made after the first frame.
    Loader {
        id: dialogosXml
        active: !Shell.inicioEmCurso
        source: "DialogosArquivo.qml"
        onLoaded: {
            item.nome = "dialogoXml"
            item.titulo = "Importar XML da NFS-e"
            item.filtros = ["XML (*.xml)"]
        }
    }
    Connections {
        target: dialogosXml.item
        function onAceito(arquivo) { pagina.controlador.responderArquivoXml(arquivo) }
        function onRecusado() { pagina.controlador.cancelarArquivoXml() }
    }

    Connections {
        target: pagina.controlador

        function onArquivoXmlSolicitado() {
            if (dialogosXml.item === null)
                Shell.concluirInicio()  // asked before the first frame: the dialogs are made now
            dialogosXml.item.abrir(pagina.Window.window)
        }
        function onConfirmacaoSolicitada(titulo, mensagem, confirmar, destrutivo) {
            AppConfirmDialog.show(pagina, titulo, mensagem, confirmar, destrutivo, "",
                                  function (sim) { pagina.controlador.responderConfirmacao(sim) })
        }
        function onComparativoSolicitado(campos) {
            ComparativoXmlDialog.show(pagina, campos, function (aceitos) {
                if (aceitos === null)
                    pagina.controlador.cancelarComparativo()
                else
                    pagina.controlador.confirmarComparativo(aceitos)
            })
        }
        function onXmlImportacaoConcluida(aplicado) {
            if (aplicado && pagina.visible)
                Shell.mostrarMensagem("Dados importados — revise e salve.")
        }
        function onEmpresaSalva(salva) {
            if (!pagina.visible)
                return
            if (salva)
                Shell.mostrarMensagem("Empresa salva com sucesso.")
            else if (pagina.controlador.erroSalvar !== "")
                Shell.mostrarMensagem(pagina.controlador.erroSalvar)
        }
        function onEmpresaAtivada(ativada) {
            if (ativada && pagina.visible)
                Shell.mostrarMensagem("Empresa ativa: " + pagina.controlador.razaoSocial)
            else if (!ativada && pagina.visible && pagina.controlador.erro !== "")
                Shell.mostrarMensagem(pagina.controlador.erro)
        }
        function onErrosCamposChanged() {
            const campo = formEmpresa.campoDe(pagina.controlador.primeiroCampoComErro)
            if (campo)
                rolagem.mostrar(campo)
        }
    }

    // The environment of the loaded company; it can be switched only for the active one.
    component AmbienteSection: CartaoConfiguracao {
        id: secaoAmbiente

        required property var controlador

        titulo: "Ambiente"

        EscolhaSegmentada {
            objectName: "escolhaAmbiente"
            Layout.fillWidth: true
            opcoes: [{ "rotulo": "Homologação", "valor": 2 }, { "rotulo": "Produção", "valor": 1 }]
            valor: secaoAmbiente.controlador.ambienteAtivo
            habilitada: secaoAmbiente.controlador.empresaAtiva
            onEscolhido: (valor) => secaoAmbiente.controlador.solicitarAmbiente(valor)
        }
        Label {
            objectName: "ambienteAtivo"
            text: secaoAmbiente.controlador.ambienteAtivoTexto
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceVariantText
            Layout.fillWidth: true
        }
    }

    // The developer's company, e-mail and phone; the phone opens the chat link.
    component DesenvolvedorSection: CartaoConfiguracao {
        id: secaoDesenvolvedor

        required property var controlador

        titulo: "Desenvolvedor"

        TextEdit {
            text: secaoDesenvolvedor.controlador.desenvolvedorNome
            readOnly: true
            selectByMouse: true
            font.pixelSize: AppTheme.light.bodyLarge
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        TextEdit {
            text: secaoDesenvolvedor.controlador.desenvolvedorEmail
            readOnly: true
            selectByMouse: true
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceVariantText
            Layout.fillWidth: true
        }
        TextEdit {
            objectName: "telefoneDesenvolvedor"
            text: secaoDesenvolvedor.controlador.desenvolvedorTelefone
            readOnly: true
            selectByMouse: true
            font.pixelSize: AppTheme.light.bodyMedium
            font.underline: true
            color: AppTheme.light.primary
            Layout.fillWidth: true
            Accessible.role: Accessible.Link
            Accessible.name: text

            TapHandler {
                acceptedButtons: Qt.LeftButton
                onTapped: secaoDesenvolvedor.controlador.abrirChatDesenvolvedor()
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
