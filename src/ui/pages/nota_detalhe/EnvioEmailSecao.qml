import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The note detail's "E-mail" card: the recipients (the customer's e-mail to start with, several
// separated by commas), the send with its progress, and the history of sends.
CartaoNota {
    id: secao

    required property var controlador

    objectName: "cartaoEmail"
    titulo: "E-mail"
    visible: controlador.notaEnviavel || controlador.historico.length > 0

    Component.onCompleted: controlador.carregar()

    Label {
        objectName: "emailNaoConfigurado"
        visible: !secao.controlador.configurado
        text: "Configure o e-mail da empresa em Configuração para enviar a nota ao tomador."
        color: AppTheme.light.hint
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "destinatariosEmail"
        visible: secao.controlador.configurado && secao.controlador.notaEnviavel
        rotulo: "Destinatários"
        dica: "Separe os e-mails por vírgula"
        text: secao.controlador.destinatarios
        aoMudar: function (texto) { secao.controlador.destinatarios = texto }
        teclado: Qt.ImhEmailCharactersOnly
        Layout.fillWidth: true
    }
    AppButton {
        objectName: "enviarPorEmail"
        visible: secao.controlador.configurado && secao.controlador.notaEnviavel
        rotulo: "Enviar por e-mail"
        icone: "send"
        larguraTotal: true
        carregando: secao.controlador.enviando
        enabled: secao.controlador.podeEnviar
        acao: function () { secao.controlador.enviar(false) }
    }
    AppButton {
        objectName: "enviarCancelamentoPorEmail"
        visible: secao.controlador.configurado && secao.controlador.podeEnviarCancelamento
        rotulo: "Enviar cancelamento por e-mail"
        icone: "mail"
        estilo: "outlined"
        larguraTotal: true
        enabled: !secao.controlador.enviando
        acao: function () { secao.controlador.enviar(true) }
    }
    ProgressBar {
        objectName: "progressoEmail"
        visible: secao.controlador.enviando
        from: 0
        to: 1
        value: secao.controlador.progresso
        indeterminate: secao.controlador.progresso <= 0
        Layout.fillWidth: true
    }
    Label {
        objectName: "mensagemEmail"
        visible: text !== ""
        text: secao.controlador.erro !== "" ? secao.controlador.erro : secao.controlador.mensagem
        color: secao.controlador.erro !== "" ? AppTheme.light.error : AppTheme.light.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    HistoricoEnviosEmail {
        objectName: "historicoEmail"
        envios: secao.controlador.historico
        Layout.fillWidth: true
        Layout.topMargin: 4
    }
}
