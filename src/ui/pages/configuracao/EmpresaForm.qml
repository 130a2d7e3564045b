import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The company form. Each field follows its observable (load, import) and typing writes it
// back; the validators run only when saving.
CartaoConfiguracao {
    id: form

    required property var controlador

    titulo: "Empresa"

    EmpresaFormLogica {
        id: logica
    }
    RxTextControllerSync {
        id: sincronia
    }

    AppTextField {
        id: campoCnpj
        objectName: "campoCnpj"
        Layout.fillWidth: true
        rotulo: "CNPJ"
        dica: "00.000.000/0000-00"
        teclado: Qt.ImhDigitsOnly
        validador: function (texto) { return logica.validarCnpj(texto) }
        aoMudar: function (texto) { form.controlador.cnpj = texto }
    }
    AppTextField {
        id: campoRazaoSocial
        objectName: "campoRazaoSocial"
        Layout.fillWidth: true
        rotulo: "Razão social"
        validador: function (texto) { return logica.validarRazaoSocial(texto) }
        aoMudar: function (texto) { form.controlador.razaoSocial = texto }
    }
    AppTextField {
        id: campoInscricaoMunicipal
        objectName: "campoInscricaoMunicipal"
        Layout.fillWidth: true
        rotulo: "Inscrição municipal (opcional)"
        aoMudar: function (texto) { form.controlador.inscricaoMunicipal = texto }
    }
    AppTextField {
        id: campoCodigoIbge
        objectName: "campoCodigoIbge"
        Layout.fillWidth: true
        rotulo: "Código IBGE do município"
        dica: "7 dígitos"
        teclado: Qt.ImhDigitsOnly
        validador: function (texto) { return logica.validarCodigoIbge(texto) }
        aoMudar: function (texto) { form.controlador.codigoMunicipioIbge = texto }
    }
    AppTextField {
        id: campoOpcaoSimples
        objectName: "campoOpcaoSimples"
        Layout.fillWidth: true
        rotulo: "Código de opção pelo Simples Nacional"
        teclado: Qt.ImhDigitsOnly
        validador: function (texto) { return logica.validarOpcaoSimples(texto) }
        aoMudar: function (texto) { form.controlador.opcaoSimplesNacionalTexto = texto }
    }
    AppTextField {
        id: campoRegimeEspecial
        objectName: "campoRegimeEspecial"
        Layout.fillWidth: true
        rotulo: "Regime especial de tributação (opcional)"
        teclado: Qt.ImhDigitsOnly
        aoMudar: function (texto) { form.controlador.regimeEspecialTributacaoTexto = texto }
    }
    AppTextField {
        id: campoPercentual
        objectName: "campoPercentual"
        Layout.fillWidth: true
        rotulo: "Alíquota aproximada de tributos do Simples (%) (opcional)"
        dica: "Ex.: 6,00"
        teclado: Qt.ImhFormattedNumbersOnly
        validador: function (texto) { return logica.validarPercentual(texto) }
        aoMudar: function (texto) { form.controlador.pTotTribSnTexto = texto }
    }
    AppTextField {
        id: campoEmail
        objectName: "campoEmail"
        Layout.fillWidth: true
        rotulo: "E-mail"
        teclado: Qt.ImhEmailCharactersOnly
        validador: function (texto) { return logica.validarEmail(texto) }
        aoMudar: function (texto) { form.controlador.email = texto }
    }
    AppTextField {
        id: campoTelefone
        objectName: "campoTelefone"
        Layout.fillWidth: true
        rotulo: "Telefone (opcional)"
        teclado: Qt.ImhDialableCharactersOnly
        aoMudar: function (texto) { form.controlador.telefone = texto }
    }
    AppTextField {
        id: campoSerieDps
        objectName: "campoSerieDps"
        Layout.fillWidth: true
        rotulo: "Série da DPS"
        dica: "1"
        teclado: Qt.ImhDigitsOnly
        validador: function (texto) { return logica.validarSerieDps(texto) }
        aoMudar: function (texto) { form.controlador.serieDps = texto }
    }
    AppTextField {
        id: campoUltimaNfse
        objectName: "campoUltimaNfse"
        Layout.fillWidth: true
        rotulo: "Última NFS-e emitida (opcional)"
        dica: "Ex.: 15 (a próxima será 16)"
        teclado: Qt.ImhDigitsOnly
        aoMudar: function (texto) { form.controlador.ultimaNfseEmitidaTexto = texto }
    }

    AppButton {
        objectName: "salvarEmpresa"
        rotulo: "Salvar empresa"
        icone: "save"
        larguraTotal: true
        carregando: form.controlador.salvando
        enabled: !form.controlador.salvando && !form.controlador.importandoXml
        acao: form.salvar
    }

    // Validates every field (all messages at once), copies the texts and saves.
    function salvar() {
        const campos = [campoCnpj, campoRazaoSocial, campoInscricaoMunicipal, campoCodigoIbge, campoOpcaoSimples,
                        campoRegimeEspecial, campoPercentual, campoEmail, campoTelefone, campoSerieDps,
                        campoUltimaNfse]
        let valido = true
        for (let i = 0; i < campos.length; ++i)
            valido = campos[i].validar() && valido
        if (!valido)
            return
        form.controlador.copiarCampos({
            "cnpj": campoCnpj.text,
            "razaoSocial": campoRazaoSocial.text,
            "inscricaoMunicipal": campoInscricaoMunicipal.text,
            "codigoMunicipioIbge": campoCodigoIbge.text,
            "opcaoSimplesNacional": campoOpcaoSimples.text,
            "regimeEspecialTributacao": campoRegimeEspecial.text,
            "pTotTribSn": campoPercentual.text,
            "email": campoEmail.text,
            "telefone": campoTelefone.text,
            "serieDps": campoSerieDps.text,
            "ultimaNfseEmitida": campoUltimaNfse.text
        })
        form.controlador.salvarEmpresa()
    }

    Component.onCompleted: {
        sincronia.bindString(campoCnpj.campo, controlador, "cnpj")
        sincronia.bindString(campoRazaoSocial.campo, controlador, "razaoSocial")
        sincronia.bindString(campoInscricaoMunicipal.campo, controlador, "inscricaoMunicipal")
        sincronia.bindString(campoCodigoIbge.campo, controlador, "codigoMunicipioIbge")
        sincronia.bindString(campoOpcaoSimples.campo, controlador, "opcaoSimplesNacionalTexto")
        sincronia.bindString(campoRegimeEspecial.campo, controlador, "regimeEspecialTributacaoTexto")
        sincronia.bindString(campoPercentual.campo, controlador, "pTotTribSnTexto")
        sincronia.bindString(campoEmail.campo, controlador, "email")
        sincronia.bindString(campoTelefone.campo, controlador, "telefone")
        sincronia.bindString(campoSerieDps.campo, controlador, "serieDps")
        sincronia.bindString(campoUltimaNfse.campo, controlador, "ultimaNfseEmitidaTexto")
    }
    Component.onDestruction: sincronia.dispose()
}
