import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// "Sobre": the application's name and version.
CartaoConfiguracao {
    id: secaoSobre

    required property var controlador

    titulo: "Sobre"

    Label {
        objectName: "versaoAplicativo"
        text: "Quenora, versão " + secaoSobre.controlador.versao
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
