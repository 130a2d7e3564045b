import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// "Arquivo salvo em …" with "Abrir pasta", under the download buttons; `aviso` is the
// controller's AvisoArquivoSalvo.
RowLayout {
    id: linha
    required property var aviso

    objectName: "avisoArquivoSalvo"
    visible: aviso.caminho !== ""
    spacing: 8

    Icone {
        nome: "check_circle"
        tamanho: 20
        color: AppTheme.light.secondary
    }
    Label {
        objectName: "mensagemArquivoSalvo"
        text: linha.aviso.mensagem
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        color: AppTheme.light.surfaceText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
    }
    AppButton {
        objectName: "abrirPasta"
        rotulo: "Abrir pasta"
        icone: "folder"
        estilo: "text"
        acao: function () { linha.aviso.abrirPasta() }
    }
}
