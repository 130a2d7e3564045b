import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "Retenções federais": IRRF, CSLL, the social security contribution and PIS/COFINS, with the
// total withheld and the net value previewed as they are typed.
EmissaoSecaoRecolhivel {
    id: secao
    objectName: "secaoRetencoesFederais"

    required property var grupos

    titulo: "Retenções federais"
    resumo: grupos.erro === "" && grupos.previaRetencoesFederaisTexto !== "R$\u00a00,00"
            ? "Retido: " + grupos.previaRetencoesFederaisTexto : "Nenhuma retenção federal"

    RxTextControllerSync {
        id: sincronia
    }

    AppTextField {
        id: irrf
        objectName: "retencaoIrrf"
        rotulo: "IRRF retido (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        aoMudar: function (texto) { secao.grupos.retencaoIrrf = texto }
        Layout.fillWidth: true
    }
    AppTextField {
        id: csll
        objectName: "retencaoCsll"
        rotulo: "CSLL retida (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        aoMudar: function (texto) { secao.grupos.retencaoCsll = texto }
        Layout.fillWidth: true
    }
    AppTextField {
        id: cp
        objectName: "retencaoCp"
        rotulo: "Contribuição previdenciária retida (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        aoMudar: function (texto) { secao.grupos.retencaoCp = texto }
        Layout.fillWidth: true
    }
    AppTextField {
        id: cst
        objectName: "cstPisCofins"
        rotulo: "CST do PIS/COFINS (opcional)"
        dica: "Dois dígitos, ex.: 01"
        teclado: Qt.ImhDigitsOnly
        campo.maximumLength: 2
        avisarLimite: false
        aoMudar: function (texto) { secao.grupos.cstPisCofins = texto }
        Layout.fillWidth: true
    }
    RowLayout {
        visible: secao.grupos.cstPisCofins !== ""
        spacing: 12
        Layout.fillWidth: true
        AppTextField {
            id: pis
            objectName: "aliquotaPis"
            rotulo: "PIS (%)"
            dica: "0,65"
            teclado: Qt.ImhFormattedNumbersOnly
            aoMudar: function (texto) { secao.grupos.aliquotaPis = texto }
            Layout.fillWidth: true
        }
        AppTextField {
            id: cofins
            objectName: "aliquotaCofins"
            rotulo: "COFINS (%)"
            dica: "3,00"
            teclado: Qt.ImhFormattedNumbersOnly
            aoMudar: function (texto) { secao.grupos.aliquotaCofins = texto }
            Layout.fillWidth: true
        }
    }
    AppSwitchTile {
        objectName: "pisCofinsRetido"
        visible: secao.grupos.cstPisCofins !== ""
        rotulo: "PIS/COFINS retidos pelo tomador"
        leftPadding: 0
        valor: secao.grupos.pisCofinsRetido
        aoMudar: function (v) { secao.grupos.pisCofinsRetido = v }
        Layout.fillWidth: true
    }
    ColumnLayout {
        objectName: "previaRetencoes"
        spacing: 2
        Layout.fillWidth: true
        Label {
            visible: secao.grupos.erro !== ""
            text: secao.grupos.erro
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: secao.grupos.erro === ""
            text: "Retenções federais (prévia): " + secao.grupos.previaRetencoesFederaisTexto
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: secao.grupos.erro === ""
            text: "Valor líquido (prévia): " + secao.grupos.previaValorLiquidoTexto
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    Component.onCompleted: {
        sincronia.bindString(irrf.campo, grupos, "retencaoIrrf")
        sincronia.bindString(csll.campo, grupos, "retencaoCsll")
        sincronia.bindString(cp.campo, grupos, "retencaoCp")
        sincronia.bindString(cst.campo, grupos, "cstPisCofins")
        sincronia.bindString(pis.campo, grupos, "aliquotaPis")
        sincronia.bindString(cofins.campo, grupos, "aliquotaCofins")
    }
    Component.onDestruction: sincronia.dispose()
}
