import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// A date picker dialog: one month as a grid from Sunday to Saturday, Brazilian month and
// weekday names, today outlined, the chosen day filled and shown as dd/MM/yyyy. abrir(iso)
// opens it at that day (today when ""); "OK" emits escolhida with the day as "yyyy-MM-dd".
// The allowed range is the calendar's (by default 1 January 2000 to 1 January of next year).
Dialog {
    id: seletor
    objectName: "seletorData"

    property string titulo: "Selecione a data"
    readonly property alias calendario: calendario

    signal escolhida(string iso)

    function abrir(iso) {
        calendario.selecionada = iso
        calendario.mostrar(iso)
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 328, 360)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 16
    Material.background: AppTheme.light.surface

    CalendarioMes {
        id: calendario
    }

    // The focus goes back where it was once this closes (Escape included).
    property Item focoAnterior: null
    property bool focoAnteriorVisivel: false
    onAboutToShow: {
        focoAnterior = Overlay.overlay ? Overlay.overlay.Window.activeFocusItem : null
        focoAnteriorVisivel = focoAnterior !== null && focoAnterior.visualFocus === true
    }
    function devolverFoco() {
        if (focoAnterior && focoAnterior.visible)
            focoAnterior.forceActiveFocus(focoAnteriorVisivel ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
    // The keyboard starts on the days: the arrows move the chosen day, Enter confirms it.
    onOpened: grade.forceActiveFocus(Qt.TabFocusReason)
    onClosed: devolverFoco()

    function confirmar() {
        if (calendario.selecionada === "")
            return
        escolhida(calendario.selecionada)
        accept()
    }

    contentItem: ColumnLayout {
        spacing: 8

        Label {
            text: seletor.titulo
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            Layout.fillWidth: true
        }
        Label {
            objectName: "dataSelecionada"
            text: calendario.selecionadaTexto !== "" ? calendario.selecionadaTexto : "dd/mm/aaaa"
            font.pixelSize: AppTheme.light.headlineMedium
            font.weight: Font.DemiBold
            color: calendario.selecionadaTexto !== "" ? AppTheme.light.surfaceText : AppTheme.light.hint
            Layout.fillWidth: true
        }
        Rectangle {
            color: AppTheme.light.outline
            implicitHeight: 1
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true

            ToolButton {
                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                objectName: "mesAnterior"
                enabled: calendario.podeVoltar
                Accessible.name: "Mês anterior"
                contentItem: Icone { nome: "chevron_left"; opacity: parent.enabled ? 1 : 0.3 }
                onClicked: calendario.mesAnterior()
            }
            Label {
                objectName: "tituloMes"
                text: calendario.tituloMes
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: AppTheme.light.titleSmall
                font.weight: Font.DemiBold
                color: AppTheme.light.surfaceText
                Layout.fillWidth: true
            }
            ToolButton {
                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                objectName: "proximoMes"
                enabled: calendario.podeAvancar
                Accessible.name: "Próximo mês"
                contentItem: Icone { nome: "chevron_right"; opacity: parent.enabled ? 1 : 0.3 }
                onClicked: calendario.proximoMes()
            }
        }
        GridLayout {
            id: grade
            objectName: "gradeDias"
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: calendario.tituloMes + (calendario.selecionadaTexto !== "" ? ", selecionado " + calendario.selecionadaTexto : "")
            Keys.onLeftPressed: calendario.moverSelecao(-1)
            Keys.onRightPressed: calendario.moverSelecao(1)
            Keys.onUpPressed: calendario.moverSelecao(-7)
            Keys.onDownPressed: calendario.moverSelecao(7)
            Keys.onReturnPressed: seletor.confirmar()
            Keys.onEnterPressed: seletor.confirmar()
            columns: 7
            rowSpacing: 0
            columnSpacing: 0
            Layout.fillWidth: true

            Repeater {
                model: calendario.diasSemana
                delegate: Label {
                    required property string modelData
                    text: modelData
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: AppTheme.light.labelSmall
                    font.weight: Font.DemiBold
                    color: AppTheme.light.hint
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.bottomMargin: 4
                }
            }
            Repeater {
                objectName: "diasDoMes"
                model: calendario
                delegate: AbstractButton {
                    id: celula

                    required property int dia
                    required property string iso
                    required property bool doMes
                    required property bool hoje
                    required property bool selecionado
                    required property bool habilitado

                    objectName: "dia_" + iso
                    enabled: habilitado
                    opacity: doMes ? 1 : 0
                    implicitHeight: 40
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Accessible.role: Accessible.Button
                    Accessible.name: doMes ? dia + " de " + calendario.tituloMes : ""
                    Accessible.ignored: !doMes
                    // The grid is the one keyboard stop; the arrows move within it.
                    focusPolicy: Qt.NoFocus
                    onClicked: calendario.selecionada = iso

                    background: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            radius: 18
                            color: celula.selecionado ? AppTheme.light.primary
                                 : (celula.hovered ? AppTheme.light.inputFill : "transparent")
                            border.width: celula.hoje && !celula.selecionado ? 1 : 0
                            border.color: AppTheme.light.primary
                            AnelFoco {
                                mostrar: grade.activeFocus && (celula.selecionado
                                                               || (calendario.selecionada === "" && celula.hoje))
                                recuo: -3
                                radius: width / 2
                            }
                        }
                    }
                    contentItem: Label {
                        text: celula.dia
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: AppTheme.light.bodyMedium
                        font.weight: celula.hoje || celula.selecionado ? Font.DemiBold : Font.Normal
                        color: celula.selecionado ? AppTheme.light.primaryText
                             : (!celula.habilitado ? AppTheme.light.hint
                             : (celula.hoje ? AppTheme.light.primary : AppTheme.light.surfaceText))
                    }
                }
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Item { Layout.fillWidth: true }
            AppButton {
                objectName: "cancelarData"
                rotulo: "Cancelar"
                estilo: "text"
                acao: function () { seletor.reject() }
            }
            AppButton {
                objectName: "confirmarData"
                rotulo: "OK"
                enabled: calendario.selecionada !== ""
                acao: function () { seletor.confirmar() }
            }
        }
    }
}
