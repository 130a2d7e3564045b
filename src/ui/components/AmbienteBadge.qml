import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The environment's name in a small rounded label, coloured by environment.
Rectangle {
    id: selo

    property int ambiente: 2
    readonly property var info: Logica.ambiente(ambiente)
    readonly property color corTexto: info.cores === "secundario" ? AppTheme.light.secondaryText
                                    : info.cores === "erro" ? AppTheme.light.errorText
                                    : AppTheme.light.surfaceText

    radius: 12
    implicitWidth: linha.implicitWidth + 16
    implicitHeight: linha.implicitHeight + 6
    color: info.cores === "secundario" ? AppTheme.light.secondary
         : info.cores === "erro" ? AppTheme.light.errorContainer
         : AppTheme.light.surface
    border.width: info.cores === "neutro" ? 1 : 0
    border.color: AppTheme.light.outline

    Accessible.role: Accessible.StaticText
    Accessible.name: info.rotulo

    RowLayout {
        id: linha
        anchors.centerIn: parent
        spacing: 4

        Icone {
            nome: selo.info.icone
            tamanho: 14
            color: selo.corTexto
        }
        Label {
            text: selo.info.texto
            font.pixelSize: AppTheme.light.labelSmall
            font.weight: Font.DemiBold
            color: selo.corTexto
        }
    }
}
