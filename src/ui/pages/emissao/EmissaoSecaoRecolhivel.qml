import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// A card of optional data, folded by default: its title and a one-line summary until opened, so
// that a plain note keeps the form short.
Rectangle {
    id: secao

    property string titulo
    property string resumo
    property bool aberta: false
    default property alias conteudo: corpo.data

    color: AppTheme.light.surface
    radius: AppTheme.light.radius
    border.width: 1
    border.color: AppTheme.light.outline
    implicitHeight: coluna.implicitHeight + 16

    ColumnLayout {
        id: coluna
        x: 16
        y: 8
        width: secao.width - 32
        spacing: 8

        ItemDelegate {
            id: cabecalho
            objectName: "abrir_" + secao.objectName
            leftPadding: 0
            rightPadding: 0
            Layout.fillWidth: true
            onClicked: secao.aberta = !secao.aberta
            Accessible.name: secao.titulo
            Accessible.role: Accessible.Button
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        text: secao.titulo
                        font.pixelSize: AppTheme.light.titleSmall
                        font.weight: Font.DemiBold
                        color: AppTheme.light.surfaceText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        visible: secao.resumo !== ""
                        text: secao.resumo
                        font.pixelSize: AppTheme.light.bodySmall
                        color: AppTheme.light.surfaceVariantText
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Icone {
                    nome: "expand_more"
                    rotation: secao.aberta ? 180 : 0
                }
            }
        }
        ColumnLayout {
            id: corpo
            visible: secao.aberta
            spacing: 12
            Layout.fillWidth: true
            Layout.bottomMargin: 8
        }
    }
}
