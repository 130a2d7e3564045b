import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "Tributação do ISSQN": taxable (the default), immunity with its kind, export with the country
// where the result is verified, or non-incidence.
EmissaoSecaoRecolhivel {
    id: secao
    objectName: "secaoTributacao"

    required property var grupos
    readonly property var tipos: ["Operação tributável", "Imunidade", "Exportação de serviço", "Não incidência"]

    titulo: "Tributação do ISSQN"
    resumo: tipos[grupos.tribIssqn - 1] + (grupos.tribIssqn === 3 && grupos.paisResultado !== ""
                                            ? " (" + grupos.paisResultado + ")" : "")

    RxTextControllerSync {
        id: sincronia
    }

    ComboBox {
        objectName: "tribIssqn"
        model: secao.tipos
        currentIndex: secao.grupos.tribIssqn - 1
        onActivated: function (indice) { secao.grupos.tribIssqn = indice + 1 }
        Accessible.name: "Tributação do ISSQN"
        Layout.fillWidth: true
    }
    Label {
        visible: secao.grupos.tribIssqn === 2
        text: "Tipo de imunidade"
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        Layout.fillWidth: true
    }
    ComboBox {
        id: tipoImunidade
        objectName: "tipoImunidade"
        visible: secao.grupos.tribIssqn === 2
        model: secao.grupos.tiposImunidade
        currentIndex: secao.grupos.tipoImunidade
        displayText: currentIndex < 0 ? "Escolha o tipo" : currentText
        onActivated: function (indice) { secao.grupos.tipoImunidade = indice }
        Accessible.name: "Tipo de imunidade"
        Layout.fillWidth: true
        // Long reasons wrap instead of being cut at the narrowest window.
        contentItem: Label {
            leftPadding: 12
            rightPadding: tipoImunidade.indicator.width + 8
            text: tipoImunidade.displayText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
        delegate: ItemDelegate {
            required property int index
            required property string modelData
            width: tipoImunidade.width
            contentItem: Label {
                text: modelData
                wrapMode: Text.Wrap
            }
        }
    }
    AppTextField {
        id: campoPais
        objectName: "paisResultado"
        visible: secao.grupos.tribIssqn === 3
        rotulo: "País onde o resultado se verifica (código ISO)"
        dica: "Ex.: US, DE, PT"
        campo.maximumLength: 2
        avisarLimite: false
        aoMudar: function (texto) { secao.grupos.paisResultado = texto }
        Layout.fillWidth: true
    }
    Label {
        visible: secao.grupos.tribIssqn !== 1
        text: "Sem ISSQN devido, não há retenção de ISS nem regime especial de tributação."
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Component.onCompleted: sincronia.bindString(campoPais.campo, grupos, "paisResultado")
    Component.onDestruction: sincronia.dispose()
}
