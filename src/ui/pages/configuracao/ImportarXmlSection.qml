import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The import of the company's data from an NFS-e XML issued elsewhere.
CartaoConfiguracao {
    id: secao

    required property var controlador

    titulo: "Importar dados da empresa a partir de um XML"

    Label {
        objectName: "dicaImportacao"
        visible: !secao.controlador.temEmpresa
        text: "Importe um XML de NFS-e emitida para preencher automaticamente os dados da empresa."
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    Label {
        objectName: "ultimaImportacao"
        visible: secao.controlador.ultimaImportacao !== ""
        text: secao.controlador.ultimaImportacao
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        Layout.fillWidth: true
    }
    AppLoading {
        visible: secao.controlador.importandoXml
        mensagem: "Processando XML..."
        Layout.fillWidth: true
        Layout.preferredHeight: 100
    }
    AppButton {
        objectName: "importarXml"
        visible: !secao.controlador.importandoXml
        rotulo: "Importar XML da NFS-e"
        estilo: "outlined"
        icone: "upload"
        larguraTotal: true
        enabled: !secao.controlador.salvando
        acao: function () { secao.controlador.importarXml() }
    }
    AppErrorState {
        objectName: "erroImportacao"
        visible: secao.controlador.erroImportacao !== ""
        mensagem: secao.controlador.erroImportacao
        Layout.fillWidth: true
        Layout.preferredHeight: childrenRect.height + 16
    }
}
