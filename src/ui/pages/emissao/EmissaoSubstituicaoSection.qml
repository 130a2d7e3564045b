import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "Substituição": shown only when the form issues the substitute of an authorised note; the
// reason of the layout and its description.
EmissaoSecaoRecolhivel {
    id: secao
    objectName: "secaoSubstituicao"

    required property var grupos

    visible: grupos.substituindo
    aberta: true
    titulo: "Substituição"
    resumo: "Substitui a " + grupos.notaSubstituidaTitulo

    RxTextControllerSync {
        id: sincronia
    }

    Label {
        text: "Motivo"
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        Layout.fillWidth: true
    }
    ComboBox {
        id: motivo
        objectName: "motivoSubstituicao"
        readonly property var codigos: [1, 2, 3, 4, 5, 99]
        model: secao.grupos.motivosSubstituicao
        currentIndex: codigos.indexOf(secao.grupos.motivoSubstituicao)
        onActivated: function (indice) { secao.grupos.motivoSubstituicao = codigos[indice] }
        Accessible.name: "Motivo da substituição"
        Layout.fillWidth: true
        // Long reasons wrap instead of being cut at the narrowest window.
        contentItem: Label {
            leftPadding: 12
            rightPadding: motivo.indicator.width + 8
            text: motivo.displayText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        delegate: ItemDelegate {
            required property int index
            required property string modelData
            width: motivo.width
            contentItem: Label {
                text: modelData
                wrapMode: Text.Wrap
            }
        }
    }
    AppTextField {
        id: justificativa
        objectName: "justificativaSubstituicao"
        rotulo: secao.grupos.motivoSubstituicao === 99 ? "Descrição do motivo" : "Descrição do motivo (opcional)"
        dica: "De 15 a 255 caracteres"
        campo.maximumLength: 255
        aoMudar: function (texto) { secao.grupos.justificativaSubstituicao = texto }
        Layout.fillWidth: true
    }
    Label {
        text: "Quando a SEFIN autorizar a nova nota, a original passa a \"Substituída\"."
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Component.onCompleted: sincronia.bindString(justificativa.campo, grupos, "justificativaSubstituicao")
    Component.onDestruction: sincronia.dispose()
}
