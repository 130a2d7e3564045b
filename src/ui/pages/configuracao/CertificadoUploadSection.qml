import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The company's A1 certificate: its status, an alert when it expires, and the import of a new
// one (the chosen file and the password are this card's own state).
CartaoConfiguracao {
    id: cartaoCertificado

    required property var controlador

    titulo: "Certificado digital A1"

    ArquivoSelecionado {
        id: arquivo
    }

    CertificadoStatus {
        objectName: "statusCertificado"
        visible: cartaoCertificado.controlador.temCertificado
        Layout.fillWidth: true
        estado: cartaoCertificado.controlador.certificadoEstado
        nome: cartaoCertificado.controlador.certificadoNome
        validade: cartaoCertificado.controlador.certificadoValidade
    }
    AlertaBanner {
        objectName: "alertaCertificado"
        visible: cartaoCertificado.controlador.temCertificado
                 && cartaoCertificado.controlador.mensagemAlertaCertificado !== ""
        Layout.fillWidth: true
        texto: cartaoCertificado.controlador.mensagemAlertaCertificado
        expirado: cartaoCertificado.controlador.certificadoEstado === "expirado"
                  || cartaoCertificado.controlador.certificadoEstado === "aindaNaoValido"
    }
    Label {
        objectName: "arquivoCertificado"
        text: arquivo.descricao
        elide: Text.ElideMiddle
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        Layout.fillWidth: true
    }
    AppButton {
        objectName: "selecionarCertificado"
        rotulo: "Selecionar certificado (.pfx/.p12)"
        estilo: "outlined"
        icone: "upload"
        acao: function () {
            if (carregadorDialogos.item === null)
                Shell.concluirInicio()  // asked before the first frame: the dialogs are made now
            carregadorDialogos.item.abrir(cartaoCertificado.Window.window)
        }
    }
    AppTextField {
        id: campoSenha
        objectName: "senhaCertificado"
        Layout.fillWidth: true
        rotulo: "Senha do certificado"
        obscuro: true
        // Enter in the password imports, as the card's main button does.
        campo.onAccepted: botaoImportar.clicked()
    }
    AppButton {
        id: botaoImportar
        objectName: "importarCertificado"
        rotulo: "Importar certificado"
        larguraTotal: true
        carregando: cartaoCertificado.controlador.salvando
        enabled: !cartaoCertificado.controlador.salvando && !cartaoCertificado.controlador.importandoXml
        acao: function () {
            const mensagem = cartaoCertificado.controlador.importarCertificadoSelecionado(arquivo, campoSenha.text)
            if (mensagem !== "")
                Shell.mostrarMensagem(mensagem)
        }
    }

    // The desktop's open dialog, else the application's own; at start-up made after the first
    // frame.
    Loader {
        id: carregadorDialogos
        active: !Shell.inicioEmCurso
        visible: false  // no place in the card's column
        source: "DialogosArquivo.qml"
        onLoaded: {
            item.nome = "dialogoCertificado"
            item.titulo = "Selecionar certificado (.pfx/.p12)"
            item.filtros = ["Certificado A1 (*.pfx *.p12)"]
        }
    }
    Connections {
        target: carregadorDialogos.item
        function onAceito(arquivo) { cartaoCertificado.carregarArquivo(arquivo) }
    }
    function carregarArquivo(escolhido) {
        const erro = arquivo.carregar(escolhido)
        if (erro !== "")
            Shell.mostrarMensagem(erro)
    }
    // Opened with a certificate file: it is chosen, the password is what is left to type.
    Component.onCompleted: {
        if (controlador.certificadoAAbrir.toString() !== "")
            carregarArquivo(controlador.certificadoAAbrir)
    }

    Connections {
        target: cartaoCertificado.controlador
        function onCertificadoImportacaoConcluida(importado) {
            if (importado) {
                Shell.mostrarMensagem("Certificado importado com sucesso.")
                campoSenha.text = ""
                arquivo.esquecer()
            } else {
                Shell.mostrarMensagem(cartaoCertificado.controlador.erro)
            }
        }
    }

    // The certificate's subject and validity beside a shield coloured by its state.
    component CertificadoStatus: RowLayout {
        id: status

        property string estado
        property string nome
        property string validade

        spacing: 12

        Icone {
            nome: "verified_user"
            tamanho: 32
            color: status.estado === "valido" ? AppTheme.light.secondary
                 : status.estado === "ausente" ? AppTheme.light.outline
                 : AppTheme.light.error
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                text: status.nome
                font.pixelSize: AppTheme.light.bodyLarge
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: status.validade
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.surfaceVariantText
                Layout.fillWidth: true
            }
        }
    }

    // The certificate's alert: error style once expired, warning style before.
    component AlertaBanner: Rectangle {
        id: alerta

        property string texto
        property bool expirado: false

        radius: AppTheme.light.radius
        color: expirado ? AppTheme.light.errorContainer : "#FFF1DC"
        implicitHeight: linhaAlerta.implicitHeight + 24
        Accessible.role: Accessible.AlertMessage
        Accessible.name: texto

        RowLayout {
            id: linhaAlerta
            x: 12
            y: 12
            width: alerta.width - 24
            spacing: 10

            Icone {
                nome: alerta.expirado ? "error" : "warning"
                tamanho: 20
                color: alerta.expirado ? AppTheme.light.error : AppTheme.light.amber
                Layout.alignment: Qt.AlignTop
            }
            Label {
                text: alerta.texto
                font.pixelSize: AppTheme.light.bodyMedium
                color: alerta.expirado ? AppTheme.light.error : AppTheme.light.amber
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
    }
}
