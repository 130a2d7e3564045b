import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// Card "Serviço e valores": the catalogue, the ISS withholding with its preview, competência,
// place of service, value, description and complementary information. Every field follows
// its controller value (loading a note, choosing a service, a reset) and typing writes it back.
CartaoConfiguracao {
    id: secao

    required property var controlador
    readonly property var catalogo: controlador.servico

    titulo: "Serviço e valores"

    // The fields in the order they are shown.
    function camposVisiveis() {
        const campos = campoAliquota.visible ? [campoAliquota] : []
        return campos.concat([campoCompetencia, campoLocal, campoValor, campoDescricao, observacoes])
    }
    // The first field shown in error, or null.
    function primeiroErro() {
        const campos = camposVisiveis()
        for (let i = 0; i < campos.length; ++i)
            if (campos[i].erro !== "")
                return campos[i]
        return null
    }

    // Runs the validators of the visible fields; true when all pass.
    function validar() {
        const campos = [campoCompetencia, campoLocal, campoValor, campoDescricao]
        if (campoAliquota.visible)
            campos.push(campoAliquota)
        let valido = observacoes.validar()
        for (let i = 0; i < campos.length; ++i)
            valido = campos[i].validar() && valido
        return valido
    }

    RxTextControllerSync {
        id: sincronia
    }

    Label {
        visible: secao.catalogo.quantidade > 0
        text: "Selecionar serviço cadastrado:"
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        Layout.fillWidth: true
    }
    ListView {
        id: listaServicos
        objectName: "listaServicos"
        visible: secao.catalogo.quantidade > 0
        interactive: contentHeight > height
        clip: true
        model: secao.catalogo
        implicitHeight: Math.min(contentHeight, 240)
        Layout.fillWidth: true
        ScrollBar.vertical: ScrollBar {}
        // Keyboard: Tab reaches the list, the arrows move, Enter or Space chooses.
        activeFocusOnTab: count > 0
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: true
        highlight: Rectangle {
            objectName: "anelFoco"
            color: "transparent"
            radius: 4
            border.width: 2
            border.color: AppTheme.light.primary
            visible: listaServicos.activeFocus
            z: 2
        }
        onActiveFocusChanged: {
            if (activeFocus && currentIndex < 0 && count > 0)
                currentIndex = 0
        }
        Keys.onReturnPressed: secao.controlador.selecionarServicoIndice(currentIndex)
        Keys.onEnterPressed: secao.controlador.selecionarServicoIndice(currentIndex)
        Keys.onSpacePressed: secao.controlador.selecionarServicoIndice(currentIndex)
        delegate: ItemDelegate {
            required property int index
            required property string descricao
            required property string subtitulo
            required property bool selecionado

            objectName: "opcaoServico_" + index
            // The list is the keyboard stop; the arrows move between the rows.
            focusPolicy: Qt.NoFocus
            width: listaServicos.width
            highlighted: selecionado
            Accessible.role: Accessible.RadioButton
            Accessible.name: descricao
            Accessible.checked: selecionado
            onClicked: secao.controlador.selecionarServicoIndice(index)
            Keys.onReturnPressed: secao.controlador.selecionarServicoIndice(index)
            Keys.onEnterPressed: secao.controlador.selecionarServicoIndice(index)
            contentItem: RowLayout {
                spacing: 12
                Icone {
                    nome: selecionado ? "radio_button_checked" : "radio_button_unchecked"
                    color: selecionado ? AppTheme.light.primary : AppTheme.light.hint
                }
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Label {
                        text: descricao
                        font.pixelSize: AppTheme.light.bodyLarge
                        color: AppTheme.light.surfaceText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        text: subtitulo
                        font.pixelSize: AppTheme.light.bodySmall
                        color: AppTheme.light.surfaceVariantText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
    Rectangle {
        visible: secao.catalogo.quantidade > 0
        color: AppTheme.light.outline
        implicitHeight: 1
        Layout.fillWidth: true
    }
    Label {
        objectName: "semServicos"
        visible: secao.catalogo.quantidade === 0
        // The note's codes come only from a catalogue service: there is nothing to fill by hand.
        text: "Nenhum serviço cadastrado. Os códigos da nota vêm de um serviço: cadastre o primeiro em Serviços."
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // ISS withholding.
    AppSwitchTile {
        objectName: "reterIss"
        visible: secao.controlador.podeReterIss
        rotulo: "Reter ISS pelo tomador"
        // Lined up with the card's other rows.
        leftPadding: 0
        valor: secao.controlador.issRetido
        aoMudar: function (v) { secao.controlador.alterarRetencaoIss(v) }
        Layout.fillWidth: true
    }
    AppTextField {
        id: campoAliquota
        objectName: "campoAliquota"
        visible: secao.controlador.issRetido
        rotulo: "Alíquota do ISS (%)"
        dica: "De " + secao.controlador.aliquotaIssMinTexto + " a 5,00%"
        teclado: Qt.ImhFormattedNumbersOnly
        validador: function (texto) { return secao.controlador.validarAliquota(texto) }
        aoMudar: function (texto) { secao.controlador.atualizarAliquotaIss(texto) }
        Layout.fillWidth: true
    }
    ColumnLayout {
        objectName: "previaIss"
        visible: secao.controlador.temPreviaIss
        spacing: 2
        Layout.fillWidth: true
        Label {
            text: "ISS retido (prévia): " + secao.controlador.previaIssRetidoTexto
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceText
        }
        Label {
            text: "Valor líquido (prévia): " + secao.controlador.previaValorLiquidoTexto
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceText
        }
        Label {
            text: "Valores finais sujeitos à validação da SEFIN."
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
        }
    }

    AppTextField {
        id: campoCompetencia
        objectName: "campoCompetencia"
        rotulo: "Competência (AAAA-MM)"
        validador: function (texto) { return secao.controlador.validarCompetencia(texto) }
        aoMudar: function (texto) { secao.controlador.competencia = texto }
        campo.maximumLength: 7
        // A complete AAAA-MM is at the limit: no "Limite de 7 caracteres." under it.
        avisarLimite: false
        Layout.fillWidth: true
    }
    AppTextField {
        id: campoLocal
        objectName: "campoLocal"
        rotulo: "Local da prestação (código IBGE, opcional)"
        dica: "7 dígitos. Vazio = município da empresa"
        teclado: Qt.ImhDigitsOnly
        campo.maximumLength: 9
        validador: function (texto) { return secao.controlador.validarLocalPrestacao(texto) }
        aoMudar: function (texto) { secao.controlador.localPrestacao = texto }
        Layout.fillWidth: true
    }
    AppTextField {
        id: campoValor
        objectName: "campoValor"
        property string anterior: ""
        rotulo: "Valor (R$)"
        teclado: Qt.ImhFormattedNumbersOnly
        validador: function (texto) { return secao.controlador.validarValor(texto) }
        aoMudar: function (texto) {
            const r = secao.controlador.editarValor(anterior, texto, campo.cursorPosition)
            anterior = r.texto
            campo.text = r.texto
            campo.cursorPosition = r.cursor
        }
        Layout.fillWidth: true
    }
    Label {
        objectName: "avisoValor"
        visible: text !== ""
        text: secao.controlador.avisoValor
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    EmissaoAreaTexto {
        id: campoDescricao
        objectName: "campoDescricao"
        nomeCampo: "areaDescricao"
        rotulo: "Descrição do serviço"
        maximo: 2000
        validador: function (texto) { return secao.controlador.validarDescricao(texto) }
        aoMudar: function (texto) { secao.controlador.descricao = texto }
        Layout.fillWidth: true
    }
    Label {
        objectName: "avisoDescricao"
        visible: text !== ""
        text: secao.controlador.avisoDescricao
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // "Informações complementares (opcional)": leaving the field applies the API's single-line
    // rule and shows what it still refuses.
    EmissaoAreaTexto {
        id: observacoes
        objectName: "observacoes"
        nomeCampo: "campoObservacoes"
        rotulo: "Informações complementares (opcional)"
        maximo: 2000
        validador: function (texto) { return secao.controlador.validarObservacoes(texto) }
        aoMudar: function (texto) { secao.controlador.observacoes = texto }
        Layout.fillWidth: true

        Connections {
            target: observacoes.campo
            function onActiveFocusChanged() {
                if (!observacoes.campo.activeFocus)
                    observacoes.erro = secao.controlador.sairDeObservacoes()
            }
        }
    }

    Component.onCompleted: {
        sincronia.bindString(campoCompetencia.campo, controlador, "competencia")
        sincronia.bindString(campoLocal.campo, controlador, "localPrestacao")
        sincronia.bindString(campoValor.campo, controlador, "valorTexto")
        sincronia.bindString(campoDescricao.campo, controlador, "descricao")
        sincronia.bindString(observacoes.campo, controlador, "observacoes")
        sincronia.bindString(campoAliquota.campo, controlador, "aliquotaIssTexto")
        campoValor.anterior = campoValor.text
    }
    Component.onDestruction: sincronia.dispose()
}
