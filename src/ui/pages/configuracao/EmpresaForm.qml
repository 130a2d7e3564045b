import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The company form. Each field follows its observable (load, import) and typing writes it
// back; the controller checks the whole form when saving and its messages show under the
// fields, the save's outcome next to the button. Enter in any field saves.
CartaoConfiguracao {
    id: form

    required property var controlador
    readonly property var erros: controlador.errosCampos
    readonly property var limites: controlador.limites

    titulo: "Empresa"

    Keys.onReturnPressed: form.salvar()
    Keys.onEnterPressed: form.salvar()

    RxTextControllerSync {
        id: sincronia
    }

    AppTextField {
        id: campoCnpj
        objectName: "campoCnpj"
        Layout.fillWidth: true
        rotulo: "CNPJ"
        dica: "00.000.000/0000-00"
        // Letters too: CNPJs registered from July 2026 are alphanumeric.
        teclado: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
        comprimentoMaximo: form.limites.cnpj
        avisarLimite: false
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9A-Za-z.\/\- ]*/ }
        erro: form.erros.cnpj || ""
        aoMudar: function (texto) { form.controlador.cnpj = texto }
    }
    AppTextField {
        id: campoRazaoSocial
        objectName: "campoRazaoSocial"
        Layout.fillWidth: true
        rotulo: "Razão social"
        comprimentoMaximo: form.limites.razaoSocial
        erro: form.erros.razaoSocial || ""
        aoMudar: function (texto) { form.controlador.razaoSocial = texto }
    }
    AppTextField {
        id: campoInscricaoMunicipal
        objectName: "campoInscricaoMunicipal"
        Layout.fillWidth: true
        rotulo: "Inscrição municipal (opcional)"
        comprimentoMaximo: form.limites.inscricaoMunicipal
        erro: form.erros.inscricaoMunicipal || ""
        aoMudar: function (texto) { form.controlador.inscricaoMunicipal = texto }
    }
    AppTextField {
        id: campoCodigoIbge
        objectName: "campoCodigoIbge"
        Layout.fillWidth: true
        rotulo: "Código IBGE do município"
        dica: "7 dígitos"
        teclado: Qt.ImhDigitsOnly
        comprimentoMaximo: form.limites.codigoMunicipioIbge
        avisarLimite: false
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        ajuda: form.controlador.municipioNome
        erro: form.erros.codigoMunicipioIbge || ""
        aoMudar: function (texto) { form.controlador.codigoMunicipioIbge = texto }
    }

    // The Simples Nacional option: one of three, none chosen for a new company.
    EscolhaRadio {
        id: campoOpcaoSimples
        objectName: "campoOpcaoSimples"
        Layout.fillWidth: true
        rotulo: "Opção pelo Simples Nacional"
        opcoes: form.controlador.opcoesSimples
        valor: form.controlador.opcaoSimplesNacional
        prefixo: "opcaoSimples_"
        erro: form.erros.opcaoSimplesNacional || ""
        onEscolhido: (valor) => form.controlador.opcaoSimplesNacional = valor
        onConfirmado: form.salvar()
    }

    // The Simples apportionment regime (regApTribSN), asked of an ME/EPP only.
    EscolhaRadio {
        id: campoRegimeApuracao
        objectName: "campoRegimeApuracao"
        Layout.fillWidth: true
        visible: form.controlador.mostrarRegimeApuracao
        rotulo: "Regime de apuração do Simples Nacional"
        opcoes: form.controlador.regimesApuracao
        valor: form.controlador.regimeApuracaoSimplesNacional
        prefixo: "regimeApuracao_"
        erro: form.erros.regimeApuracaoSimplesNacional || ""
        onEscolhido: (valor) => form.controlador.regimeApuracaoSimplesNacional = valor
        onConfirmado: form.salvar()
    }

    // The special regime: "Nenhum" or one of the layout's codes.
    ColumnLayout {
        id: campoRegimeEspecial
        objectName: "campoRegimeEspecial"
        readonly property string erro: form.erros.regimeEspecialTributacao || ""
        Layout.fillWidth: true
        spacing: 4

        Label {
            text: "Regime especial de tributação (opcional)"
            font.pixelSize: AppTheme.light.bodySmall
            color: campoRegimeEspecial.erro !== "" ? AppTheme.light.error : AppTheme.light.surfaceVariantText
            Layout.leftMargin: 4
        }
        ComboBox {
            id: escolhaRegime
            objectName: "escolhaRegime"
            Layout.fillWidth: true
            model: form.controlador.regimesEspeciais
            textRole: "rotulo"
            valueRole: "valor"
            currentIndex: Math.max(0, indexOfValue(form.controlador.regimeEspecialTributacao))
            font.pixelSize: AppTheme.light.bodyMedium
            Accessible.name: "Regime especial de tributação"
            onActivated: form.controlador.regimeEspecialTributacao = currentValue
            AnelFoco { mostrar: parent.visualFocus; radius: 4 }
        }
        Label {
            objectName: "mensagemErro"
            visible: campoRegimeEspecial.erro !== ""
            text: campoRegimeEspecial.erro
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 4
        }
    }

    AppTextField {
        id: campoPercentual
        objectName: "campoPercentual"
        Layout.fillWidth: true
        rotulo: "Alíquota aproximada de tributos do Simples (%) (opcional)"
        dica: "Ex.: 6,00"
        teclado: Qt.ImhFormattedNumbersOnly
        comprimentoMaximo: form.limites.pTotTribSn
        avisarLimite: false
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9]*[,.]?[0-9]*/ }
        erro: form.erros.pTotTribSn || ""
        aoMudar: function (texto) { form.controlador.pTotTribSnTexto = texto }
    }
    AppTextField {
        id: campoEmail
        objectName: "campoEmail"
        Layout.fillWidth: true
        rotulo: "E-mail"
        teclado: Qt.ImhEmailCharactersOnly
        comprimentoMaximo: form.limites.email
        erro: form.erros.email || ""
        aoMudar: function (texto) { form.controlador.email = texto }
    }
    AppTextField {
        id: campoTelefone
        objectName: "campoTelefone"
        Layout.fillWidth: true
        rotulo: "Telefone (opcional)"
        dica: "(00) 00000-0000"
        teclado: Qt.ImhDialableCharactersOnly
        comprimentoMaximo: form.limites.telefone
        avisarLimite: false
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9() +.\-]*/ }
        erro: form.erros.telefone || ""
        aoMudar: function (texto) { form.controlador.telefone = texto }
    }
    AppTextField {
        id: campoSerieDps
        objectName: "campoSerieDps"
        Layout.fillWidth: true
        rotulo: "Série da DPS"
        dica: "1"
        teclado: Qt.ImhDigitsOnly
        comprimentoMaximo: form.limites.serieDps
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        erro: form.erros.serieDps || ""
        aoMudar: function (texto) { form.controlador.serieDps = texto }
    }
    AppTextField {
        id: campoUltimaNfse
        objectName: "campoUltimaNfse"
        Layout.fillWidth: true
        rotulo: "Última NFS-e emitida (opcional)"
        dica: "Ex.: 15 (a próxima será 16)"
        teclado: Qt.ImhDigitsOnly
        comprimentoMaximo: form.limites.ultimaNfseEmitida
        validadorEntrada: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        erro: form.erros.ultimaNfseEmitida || ""
        aoMudar: function (texto) { form.controlador.ultimaNfseEmitidaTexto = texto }
    }

    AppButton {
        id: botaoSalvar
        objectName: "salvarEmpresa"
        rotulo: "Salvar empresa"
        icone: "save"
        larguraTotal: true
        carregando: form.controlador.salvando
        enabled: !form.controlador.salvando && !form.controlador.importandoXml
        acao: form.salvar
    }
    // The outcome of a refused or failed save, next to the button; what was typed stays.
    Label {
        objectName: "erroSalvar"
        visible: form.controlador.erroSalvar !== ""
        text: form.controlador.erroSalvar
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    // A stored company that is not the active one: notes are issued by the active company only.
    RowLayout {
        objectName: "avisoEmpresaInativa"
        visible: form.controlador.temEmpresa && !form.controlador.empresaAtiva
        spacing: 8
        Layout.fillWidth: true

        Label {
            text: "Esta empresa não é a ativa: as notas são emitidas pela empresa ativa."
            font.pixelSize: AppTheme.light.bodyMedium
            color: AppTheme.light.surfaceVariantText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "tornarAtiva"
            rotulo: "Tornar ativa"
            estilo: "text"
            enabled: !form.controlador.salvando && !form.controlador.importandoXml
            acao: function () { form.controlador.tornarAtiva() }
        }
    }

    // The field of a key of errosCampos, for scrolling the first refused one into view.
    function campoDe(chave) {
        const campos = {
            "cnpj": campoCnpj, "razaoSocial": campoRazaoSocial, "inscricaoMunicipal": campoInscricaoMunicipal,
            "codigoMunicipioIbge": campoCodigoIbge, "opcaoSimplesNacional": campoOpcaoSimples,
            "regimeApuracaoSimplesNacional": campoRegimeApuracao, "regimeEspecialTributacao": campoRegimeEspecial, "pTotTribSn": campoPercentual,
            "email": campoEmail, "telefone": campoTelefone, "serieDps": campoSerieDps,
            "ultimaNfseEmitida": campoUltimaNfse
        }
        return campos[chave] || null
    }

    // Copies the texts (the series as typed: an empty one is refused) and saves; the
    // controller refuses what does not fit.
    function salvar() {
        if (!botaoSalvar.enabled)
            return
        form.controlador.copiarCampos({
            "cnpj": campoCnpj.text,
            "razaoSocial": campoRazaoSocial.text,
            "inscricaoMunicipal": campoInscricaoMunicipal.text,
            "codigoMunicipioIbge": campoCodigoIbge.text,
            "pTotTribSn": campoPercentual.text,
            "email": campoEmail.text,
            "telefone": campoTelefone.text,
            "ultimaNfseEmitida": campoUltimaNfse.text
        })
        form.controlador.salvarEmpresa()
    }

    Component.onCompleted: {
        sincronia.bindString(campoCnpj.campo, controlador, "cnpj")
        sincronia.bindString(campoRazaoSocial.campo, controlador, "razaoSocial")
        sincronia.bindString(campoInscricaoMunicipal.campo, controlador, "inscricaoMunicipal")
        sincronia.bindString(campoCodigoIbge.campo, controlador, "codigoMunicipioIbge")
        sincronia.bindString(campoPercentual.campo, controlador, "pTotTribSnTexto")
        sincronia.bindString(campoEmail.campo, controlador, "email")
        sincronia.bindString(campoTelefone.campo, controlador, "telefone")
        sincronia.bindString(campoSerieDps.campo, controlador, "serieDps")
        sincronia.bindString(campoUltimaNfse.campo, controlador, "ultimaNfseEmitidaTexto")
    }
    Component.onDestruction: sincronia.dispose()
}
