import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// One row of the notes list: a card that opens the note's detail.
ItemDelegate {
    id: linha

    required property var notaId
    required property string tomador
    required property string competencia
    required property string valor
    required property string emitidaEm
    required property string statusLabel
    required property string statusCor
    required property string statusCorTexto
    required property string acessibilidade
    required property string titulo
    property var aoTocar: null

    objectName: "nota_" + notaId
    padding: 0
    topInset: 4
    bottomInset: 4
    leftInset: 12
    rightInset: 12
    Accessible.role: Accessible.Button
    Accessible.name: acessibilidade
    onClicked: {
        if (aoTocar)
            aoTocar(notaId)
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Keys.onSpacePressed: clicked()
    // The list is the keyboard stop; this row shows the ring while it is the list's current one.
    focusPolicy: Qt.NoFocus
    readonly property bool atualNoTeclado: ListView.isCurrentItem && ListView.view !== null && ListView.view.activeFocus

    background: Rectangle {
        radius: AppTheme.light.radius
        color: linha.down ? AppTheme.light.inputFill : AppTheme.light.surface
        border.width: 1
        border.color: "#E3E6EB"
        AnelFoco {
            mostrar: linha.atualNoTeclado
            radius: AppTheme.light.radius
        }
    }

    contentItem: RowLayout {
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            spacing: 2

            Label {
                text: linha.titulo
                font.pixelSize: AppTheme.light.titleSmall
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
            }
            Label {
                text: linha.tomador
                elide: Text.ElideRight
                color: AppTheme.light.surfaceText
                Layout.fillWidth: true
            }
            Label {
                text: linha.competencia
                color: AppTheme.light.surfaceVariantText
            }
            Label {
                text: linha.valor
                color: AppTheme.light.surfaceVariantText
            }
            Label {
                visible: linha.emitidaEm !== ""
                text: linha.emitidaEm
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.hint
            }
        }
        Rectangle {
            objectName: "chipStatus"
            Layout.rightMargin: 28
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: chip.implicitWidth + 24
            implicitHeight: 32
            radius: height / 2
            color: linha.statusCor
            border.width: 1
            border.color: AppTheme.light.outline

            Label {
                id: chip
                anchors.centerIn: parent
                text: linha.statusLabel
                font.pixelSize: AppTheme.light.labelSmall
                font.weight: Font.DemiBold
                color: linha.statusCorTexto
            }
        }
    }
}
