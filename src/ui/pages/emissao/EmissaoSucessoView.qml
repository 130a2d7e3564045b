import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// After an authorised issue: the access key, the PDF and XML downloads and "Emitir nova nota".
Flickable {
    id: vista

    required property var controlador

    contentWidth: width
    contentHeight: coluna.implicitHeight + 48
    clip: true

    ColumnLayout {
        id: coluna
        x: 24
        y: 32
        width: vista.width - 48
        spacing: 16

        Icone {
            nome: "check_circle"
            tamanho: 72
            color: AppTheme.light.secondary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "tituloSucesso"
            text: "NFS-e emitida com sucesso!"
            font.pixelSize: AppTheme.light.titleLarge
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: "chaveAcesso"
            visible: vista.controlador.chaveAcesso !== ""
            text: "Chave de acesso: " + vista.controlador.chaveAcesso
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 12
            Layout.fillWidth: true

            AppButton {
                objectName: "baixarPdf"
                rotulo: "PDF"
                icone: "picture_as_pdf"
                estilo: "outlined"
                larguraTotal: true
                carregando: vista.controlador.acaoEmProgresso === "pdf"
                acao: function () { vista.controlador.baixarPdf() }
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
            AppButton {
                objectName: "baixarXml"
                rotulo: "XML"
                icone: "code"
                estilo: "outlined"
                larguraTotal: true
                carregando: vista.controlador.acaoEmProgresso === "xml"
                acao: function () { vista.controlador.baixarXml() }
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }
        AvisoArquivoSalvo {
            aviso: vista.controlador.arquivoSalvo
            Layout.fillWidth: true
        }
        AppErrorState {
            objectName: "erroSucesso"
            visible: vista.controlador.erro !== ""
            mensagem: vista.controlador.erro
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? childrenRect.height + 32 : 0
        }
        AppButton {
            objectName: "emitirNovaNota"
            rotulo: "Emitir nova nota"
            icone: "note_add"
            larguraTotal: true
            acao: function () { vista.controlador.limpar() }
            Layout.fillWidth: true
        }
    }
}
