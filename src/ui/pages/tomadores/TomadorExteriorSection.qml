import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// A customer abroad's identification: the country, picked from the shipped table by its
// Portuguese name or code, and the NIF or the layout's reason for none.
ColumnLayout {
    id: secao

    required property var controlador

    spacing: 12

    RxTextControllerSync {
        id: sincronia
    }

    TabelaAutocompleteField {
        id: campoPais
        objectName: "campoPais"
        Layout.fillWidth: true
        rotulo: "País"
        dica: "Digite o nome ou o código do país"
        itens: secao.controlador.itensPaises
        erro: secao.controlador.errosCampos["paisIso"] || ""
        aoMudar: function (texto) { secao.controlador.definirCampo("paisIso", texto) }
        Component.onCompleted: text = secao.controlador.paisIso
    }
    Connections {
        target: secao.controlador
        // A loaded customer's country reaches the field; what is being typed stays as typed.
        function onPaisIsoChanged() {
            if (!campoPais.campo.activeFocus && campoPais.text.toUpperCase() !== secao.controlador.paisIso)
                campoPais.text = secao.controlador.paisIso
        }
    }
    Label {
        objectName: "nomePais"
        visible: secao.controlador.nomePais !== ""
        text: secao.controlador.nomePais
        color: AppTheme.light.surfaceVariantText
        font.pixelSize: AppTheme.light.bodySmall
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.topMargin: -8
    }

    Label {
        text: "Identificação fiscal"
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        Layout.leftMargin: 4
    }
    ComboBox {
        id: escolhaNif
        objectName: "motivoSemNif"
        model: ["Informar NIF"].concat(secao.controlador.motivosSemNif)
        currentIndex: secao.controlador.motivoSemNif + 1
        onActivated: function (indice) { secao.controlador.definirMotivoSemNif(indice - 1) }
        Accessible.name: "Identificação fiscal"
        Layout.fillWidth: true
        Layout.topMargin: -8
    }
    AppTextField {
        id: campoNif
        objectName: "campoNif"
        visible: secao.controlador.motivoSemNif === -1
        Layout.fillWidth: true
        rotulo: "NIF (número de identificação fiscal)"
        erro: secao.controlador.errosCampos["nif"] || ""
        avisarLimite: false
        campo.maximumLength: secao.controlador.limite("nif")
        aoMudar: function (texto) { secao.controlador.definirCampo("nif", texto) }
        Component.onCompleted: sincronia.bindString(campo, secao.controlador, "nif")
    }

    Component.onDestruction: sincronia.dispose()
}
