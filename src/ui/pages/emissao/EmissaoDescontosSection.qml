import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "Descontos": unconditional (lowers the tax base) and conditional, with the net value.
EmissaoSecaoRecolhivel {
    id: secao
    objectName: "secaoDescontos"

    required property var grupos

    titulo: "Descontos"
    resumo: grupos.descontoIncondicionado === "" && grupos.descontoCondicionado === ""
            ? "Nenhum desconto" : "Valor líquido: " + grupos.previaValorLiquidoTexto

    RxTextControllerSync {
        id: sincronia
    }

    AppTextField {
        id: incondicionado
        objectName: "descontoIncondicionado"
        rotulo: "Desconto incondicionado (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        aoMudar: function (texto) { secao.grupos.descontoIncondicionado = texto }
        Layout.fillWidth: true
    }
    AppTextField {
        id: condicionado
        objectName: "descontoCondicionado"
        rotulo: "Desconto condicionado (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        aoMudar: function (texto) { secao.grupos.descontoCondicionado = texto }
        Layout.fillWidth: true
    }
    Label {
        objectName: "previaLiquidoDescontos"
        text: secao.grupos.erro !== "" ? secao.grupos.erro
                                        : "Valor líquido (prévia): " + secao.grupos.previaValorLiquidoTexto
        font.pixelSize: AppTheme.light.bodyMedium
        color: secao.grupos.erro !== "" ? AppTheme.light.error : AppTheme.light.surfaceText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Component.onCompleted: {
        sincronia.bindString(incondicionado.campo, grupos, "descontoIncondicionado")
        sincronia.bindString(condicionado.campo, grupos, "descontoCondicionado")
    }
    Component.onDestruction: sincronia.dispose()
}
