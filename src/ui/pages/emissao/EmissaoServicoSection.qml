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
        delegate: ItemDelegate {
            required property int index
            required property string descricao
            required property string subtitulo
            required property bool selecionado

            width: listaServicos.width
            highlighted: selecionado
            Accessible.role: Accessible.RadioButton
            Accessible.name: descricao
            Accessible.checked: selecionado
            onClicked: secao.controlador.selecionarServicoIndice(index)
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
        text: "Nenhum serviço cadastrado. Preencha manualmente ou cadastre em Serviços."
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
    AppTextField {
        id: campoDescricao
        objectName: "campoDescricao"
        rotulo: "Descrição do serviço"
        campo.maximumLength: 2000
        validador: function (texto) { return secao.controlador.validarDescricao(texto) }
        aoMudar: function (texto) { secao.controlador.descricao = texto }
        Layout.fillWidth: true
    }

    // "Informações complementares (opcional)": three lines, at most 2000 characters; leaving
    // the field applies the API's single-line rule and shows what it still refuses.
    ColumnLayout {
        id: observacoes
        objectName: "observacoes"
        spacing: 4
        Layout.fillWidth: true

        property string erro: ""
        function validar() {
            erro = secao.controlador.validarObservacoes(areaObservacoes.text)
            return erro === ""
        }

        Label {
            text: "Informações complementares (opcional)"
            font.pixelSize: AppTheme.light.bodySmall
            color: observacoes.erro !== "" ? AppTheme.light.error
                                           : (areaObservacoes.activeFocus ? AppTheme.light.primary
                                                                          : AppTheme.light.surfaceVariantText)
            Layout.leftMargin: 4
        }
        TextArea {
            id: areaObservacoes
            objectName: "campoObservacoes"
            wrapMode: TextEdit.Wrap
            font.pixelSize: AppTheme.light.bodyLarge
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(implicitHeight, 3 * font.pixelSize * 1.5 + 24)
            Accessible.name: "Informações complementares (opcional)"
            background: Rectangle {
                color: AppTheme.light.inputFill
                radius: 4
                border.width: areaObservacoes.activeFocus || observacoes.erro !== "" ? 2 : 0
                border.color: observacoes.erro !== "" ? AppTheme.light.error : AppTheme.light.primary
            }
            onTextChanged: {
                if (length > 2000) {
                    const posicao = cursorPosition
                    text = text.substring(0, 2000)
                    cursorPosition = Math.min(posicao, 2000)
                }
                if (activeFocus)
                    secao.controlador.observacoes = text
            }
            onActiveFocusChanged: {
                if (!activeFocus)
                    observacoes.erro = secao.controlador.sairDeObservacoes()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                visible: observacoes.erro !== ""
                text: observacoes.erro
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.error
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item {
                visible: observacoes.erro === ""
                Layout.fillWidth: true
            }
            Label {
                objectName: "contadorObservacoes"
                text: areaObservacoes.length + "/2000"
                font.pixelSize: AppTheme.light.bodySmall
                color: AppTheme.light.hint
            }
        }
    }

    Component.onCompleted: {
        sincronia.bindString(campoCompetencia.campo, controlador, "competencia")
        sincronia.bindString(campoLocal.campo, controlador, "localPrestacao")
        sincronia.bindString(campoValor.campo, controlador, "valorTexto")
        sincronia.bindString(campoDescricao.campo, controlador, "descricao")
        sincronia.bindString(areaObservacoes, controlador, "observacoes")
        sincronia.bindString(campoAliquota.campo, controlador, "aliquotaIssTexto")
        campoValor.anterior = campoValor.text
    }
    Component.onDestruction: sincronia.dispose()
}
