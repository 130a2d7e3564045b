import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// Centred error icon, the message and an optional filled retry button.
Item {
    id: erro

    property string mensagem
    property string rotuloTentar
    property var tentar: null

    implicitHeight: conteudo.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: "Erro: " + mensagem

    ColumnLayout {
        id: conteudo
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12

        Icone {
            nome: "error_outline"
            tamanho: 56
            color: AppTheme.light.error
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: erro.mensagem
            font.pixelSize: AppTheme.light.titleSmall
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "tentarNovamente"
            visible: erro.rotuloTentar !== "" && erro.tentar !== null
            rotulo: erro.rotuloTentar
            estilo: "filled"
            acao: erro.tentar
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
