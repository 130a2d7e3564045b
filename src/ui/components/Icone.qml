import QtQuick
import Quenora.Ui

// One Material Icons glyph by name.
Text {
    property string nome
    property int tamanho: 24

    text: AppTheme.icons[nome] || ""
    font.family: AppTheme.iconFont
    font.pixelSize: tamanho
    color: AppTheme.light.surfaceText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
