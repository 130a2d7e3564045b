import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// The company's outgoing mail: the SMTP server, the sender, the subject and body templates and
// the automatic send on issue. The password goes to the keyring when saved and is never shown.
CartaoConfiguracao {
    id: cartaoEmail

    required property var controlador
    readonly property var valores: controlador.valores

    objectName: "cartaoEmail"
    titulo: "E-mail"

    Component.onCompleted: controlador.carregar()

    Label {
        text: "Envie a nota (PDF e XML) ao tomador a partir do seu próprio e-mail."
        color: AppTheme.light.surfaceVariantText
        font.pixelSize: AppTheme.light.bodyMedium
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        AppTextField {
            objectName: "servidorSmtp"
            rotulo: "Servidor SMTP"
            dica: "smtp.seudominio.com.br"
            text: cartaoEmail.valores.servidor
            aoMudar: function (texto) { cartaoEmail.controlador.definir("servidor", texto) }
            Layout.fillWidth: true
            Layout.preferredWidth: 3
        }
        AppTextField {
            objectName: "portaSmtp"
            rotulo: "Porta"
            text: String(cartaoEmail.valores.porta)
            validadorEntrada: IntValidator { bottom: 1; top: 65535 }
            teclado: Qt.ImhDigitsOnly
            aoMudar: function (texto) { cartaoEmail.controlador.definir("porta", parseInt(texto)) }
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }
    Label {
        text: "Segurança da conexão"
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
    }
    EscolhaSegmentada {
        objectName: "segurancaSmtp"
        Layout.fillWidth: true
        opcoes: [{ "rotulo": "STARTTLS", "valor": 1 }, { "rotulo": "TLS", "valor": 2 }, { "rotulo": "Nenhuma", "valor": 0 }]
        valor: cartaoEmail.valores.seguranca
        onEscolhido: (valor) => cartaoEmail.controlador.definir("seguranca", valor)
    }
    Label {
        objectName: "avisoSemSeguranca"
        visible: cartaoEmail.controlador.semSeguranca
        text: "Sem segurança, a senha e as notas trafegam sem criptografia. Use só se o seu provedor não oferecer STARTTLS nem TLS."
        color: AppTheme.light.error
        font.pixelSize: AppTheme.light.bodyMedium
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "usuarioSmtp"
        rotulo: "Usuário"
        text: cartaoEmail.valores.usuario
        aoMudar: function (texto) { cartaoEmail.controlador.definir("usuario", texto) }
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "senhaSmtp"
        rotulo: "Senha"
        dica: cartaoEmail.controlador.temSenha ? "Gravada; digite para trocar" : ""
        obscuro: true
        aoMudar: function (texto) { cartaoEmail.controlador.definirSenha(texto) }
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "remetenteNome"
        rotulo: "Nome do remetente"
        text: cartaoEmail.valores.remetenteNome
        aoMudar: function (texto) { cartaoEmail.controlador.definir("remetenteNome", texto) }
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "remetenteEmail"
        rotulo: "E-mail do remetente"
        text: cartaoEmail.valores.remetenteEmail
        teclado: Qt.ImhEmailCharactersOnly
        aoMudar: function (texto) { cartaoEmail.controlador.definir("remetenteEmail", texto) }
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "responderPara"
        rotulo: "Responder para (opcional)"
        text: cartaoEmail.valores.responderPara
        teclado: Qt.ImhEmailCharactersOnly
        aoMudar: function (texto) { cartaoEmail.controlador.definir("responderPara", texto) }
        Layout.fillWidth: true
    }
    AppTextField {
        objectName: "assuntoModelo"
        rotulo: "Assunto"
        text: cartaoEmail.valores.assuntoModelo
        aoMudar: function (texto) { cartaoEmail.controlador.definir("assuntoModelo", texto) }
        Layout.fillWidth: true
    }
    EmissaoAreaTexto {
        nomeCampo: "corpoModelo"
        rotulo: "Mensagem"
        maximo: 4000
        text: cartaoEmail.valores.corpoModelo
        aoMudar: function (texto) { cartaoEmail.controlador.definir("corpoModelo", texto) }
        Layout.fillWidth: true
    }
    Label {
        text: "Campos: {numero}, {tomador}, {valor}, {competencia}, {chave} e {link} (consulta pública da nota)."
        color: AppTheme.light.hint
        font.pixelSize: AppTheme.light.bodySmall
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    AppSwitchTile {
        objectName: "envioAutomatico"
        rotulo: "Enviar automaticamente ao emitir"
        valor: cartaoEmail.valores.envioAutomatico
        aoMudar: function (valor) { cartaoEmail.controlador.definir("envioAutomatico", valor) }
        Layout.fillWidth: true
    }
    Label {
        objectName: "resultadoEmail"
        visible: text !== ""
        text: cartaoEmail.controlador.erro !== "" ? cartaoEmail.controlador.erro
              : cartaoEmail.controlador.acao !== "" ? cartaoEmail.controlador.acao : cartaoEmail.controlador.mensagem
        color: cartaoEmail.controlador.erro !== "" ? AppTheme.light.error : AppTheme.light.secondary
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    AppButton {
        objectName: "salvarEmail"
        rotulo: "Salvar e-mail"
        icone: "save"
        larguraTotal: true
        carregando: cartaoEmail.controlador.acao === "Salvando..."
        enabled: !cartaoEmail.controlador.ocupado && !cartaoEmail.controlador.carregando
        acao: function () { cartaoEmail.controlador.salvar() }
    }
    AppButton {
        objectName: "testarEmail"
        rotulo: "Enviar e-mail de teste"
        icone: "send"
        estilo: "outlined"
        larguraTotal: true
        carregando: cartaoEmail.controlador.acao === "Enviando e-mail de teste..."
        enabled: !cartaoEmail.controlador.ocupado && !cartaoEmail.controlador.carregando
        acao: function () { cartaoEmail.controlador.testar() }
    }
}
