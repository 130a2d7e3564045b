import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The view of ComparativoXmlDialog.show: modal, not closed by a tap outside. Each divergent
// row offers "Aceitar novo" / "Manter atual"; the accepted labels are the model's.
Dialog {
    id: dialogo

    property var campos: []
    property var aoResponder: null
    property bool respondido: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 32 : 360, 480)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : 640)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    Material.background: AppTheme.light.surface

    function responder(aceitos) {
        if (respondido)
            return
        respondido = true
        if (aoResponder)
            aoResponder(aceitos)
        close()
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
    onClosed: {
        // Closed any other way (Escape): cancelled.
        responder(null)
        devolverFoco()
        destroy()
    }

    // The keyboard starts on the first choice (else on "Cancelar"); a choice tabbed to further
    // down is scrolled into view.
    onOpened: {
        const primeiro = colunaLinhas.nextItemInFocusChain(true)
        if (primeiro)
            primeiro.forceActiveFocus(Qt.TabFocusReason)
    }
    RolarParaFoco {
        lista: linhas
    }

    ComparativoCamposModel {
        id: modelo
        campos: dialogo.campos
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: "Comparativo de dados"
            font.family: AppTheme.light.fontFamily
            font.pixelSize: AppTheme.light.titleMedium
            font.weight: Font.DemiBold
            color: AppTheme.light.surfaceText
            Layout.fillWidth: true
        }
        // A column in a Flickable rather than a list view: Tab reaches every row's choice.
        Flickable {
            id: linhas
            objectName: "linhasComparativo"
            readonly property alias count: repetidor.count
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: colunaLinhas.implicitHeight
            implicitHeight: contentHeight
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: colunaLinhas
                width: linhas.width
                spacing: 12
                Repeater {
                    id: repetidor
                    model: modelo
                    delegate: CampoRow {
                        width: colunaLinhas.width
                    }
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8

            AppButton {
                objectName: "botaoCancelarComparativo"
                rotulo: "Cancelar"
                estilo: "text"
                acao: function () { dialogo.responder(null) }
            }
            AppButton {
                objectName: "botaoConfirmarComparativo"
                rotulo: "Confirmar"
                estilo: "filled"
                acao: function () { dialogo.responder(modelo.aceitos()) }
            }
        }
    }

    // One field: its label, the stored and the XML value, and the choice for a divergent one.
    component CampoRow: ColumnLayout {
        id: linha

        required property int index
        required property string rotulo
        required property string valorAtual
        required property string valorXml
        required property bool divergente
        required property bool aceito

        spacing: 6

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Label {
                text: linha.rotulo
                font.pixelSize: AppTheme.light.bodyLarge
                font.weight: Font.Bold
                color: AppTheme.light.surfaceText
            }
            Rectangle {
                visible: linha.divergente
                radius: 8
                color: AppTheme.light.error
                implicitWidth: rotuloDivergente.implicitWidth + 12
                implicitHeight: rotuloDivergente.implicitHeight + 4

                Label {
                    id: rotuloDivergente
                    anchors.centerIn: parent
                    text: "Divergente"
                    font.pixelSize: AppTheme.light.labelSmall
                    font.weight: Font.DemiBold
                    color: AppTheme.light.errorText
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
        ValorLinha {
            legenda: "Atual"
            valor: linha.valorAtual
            mantido: !(linha.divergente && linha.aceito)
            Layout.fillWidth: true
        }
        ValorLinha {
            legenda: "XML"
            valor: linha.valorXml
            mantido: linha.divergente && linha.aceito
            Layout.fillWidth: true
        }
        EscolhaSegmentada {
            objectName: "escolha_" + linha.rotulo
            visible: linha.divergente
            opcoes: [{ "rotulo": "Aceitar novo", "valor": true }, { "rotulo": "Manter atual", "valor": false }]
            valor: linha.aceito
            onEscolhido: (valor) => modelo.definirAceito(linha.index, valor)
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: AppTheme.light.outline
        }
    }

    // A caption of fixed width and a value; the value to be kept is bold in the primary colour.
    component ValorLinha: Item {
        id: valorLinha

        property string legenda
        property string valor
        property bool mantido: false

        implicitHeight: Math.max(textoLegenda.implicitHeight, textoValor.implicitHeight)

        Label {
            id: textoLegenda
            width: 48
            text: valorLinha.legenda
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            anchors.baseline: textoValor.baseline
        }
        Label {
            id: textoValor
            x: 56
            width: valorLinha.width - 56
            text: valorLinha.valor
            font.pixelSize: AppTheme.light.bodyMedium
            font.weight: valorLinha.mantido ? Font.Bold : Font.Normal
            color: valorLinha.mantido ? AppTheme.light.primary : AppTheme.light.surfaceText
            wrapMode: Text.WrapAnywhere
        }
    }
}
