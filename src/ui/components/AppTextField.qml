import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.Ui

// A form text field: label, hint, suffix and the validator's message under it once the form
// is validated (validar()).
ColumnLayout {
    id: raiz

    property alias text: campo.text
    property alias campo: campo
    property string rotulo
    property string dica
    property bool obscuro: false
    property int teclado: Qt.ImhNone
    // Receives the typed text.
    property var aoMudar: null
    // text → message, or "" / null / undefined when valid.
    property var validador: null
    property alias sufixo: sufixo.data
    property string erro: ""
    // The longest text accepted while typing (the database's limit); a note under the field
    // says so once it is reached.
    property alias comprimentoMaximo: campo.maximumLength
    // What may be typed at all (a QML validator, e.g. RegularExpressionValidator).
    property alias validadorEntrada: campo.validator
    // A note under the field in the secondary colour (a confirmation, the limit), unless an
    // error is shown.
    property string ajuda: ""
    // Off for fields of a fixed length (CNPJ, IBGE code), where a full field is the normal case.
    property bool avisarLimite: true
    readonly property bool noLimite: avisarLimite && campo.maximumLength < 32767 && campo.length >= campo.maximumLength
    readonly property alias menuContexto: menuCampo.menu

    // Runs the validator and shows its message; true when valid.
    function validar() {
        const mensagem = validador ? validador(campo.text) : ""
        erro = mensagem ? mensagem : ""
        return erro === ""
    }
    // A field shown in error is cleared as soon as its text passes (typing never flags one).
    function limparErroSeValido() {
        if (erro !== "" && validador && !validador(campo.text))
            erro = ""
    }

    spacing: 4

    Label {
        text: raiz.rotulo
        font.pixelSize: AppTheme.light.bodySmall
        color: raiz.erro !== "" ? AppTheme.light.error
                                : (campo.activeFocus ? AppTheme.light.primary : AppTheme.light.surfaceVariantText)
        Layout.leftMargin: 4
    }
    TextField {
        id: campo
        Layout.fillWidth: true
        placeholderText: raiz.dica
        placeholderTextColor: AppTheme.light.hint
        leftPadding: 12
        topPadding: 12
        bottomPadding: 12
        echoMode: raiz.obscuro ? TextInput.Password : TextInput.Normal
        inputMethodHints: raiz.teclado
        font.pixelSize: AppTheme.light.bodyLarge
        rightPadding: sufixo.children.length > 0 ? sufixo.width + 16 : 12
        Material.accent: raiz.erro !== "" ? AppTheme.light.error : AppTheme.light.primary
        Accessible.role: Accessible.EditableText
        Accessible.name: raiz.rotulo
        onTextEdited: {
            if (raiz.aoMudar)
                raiz.aoMudar(text)
        }
        onTextChanged: raiz.limparErroSeValido()

        MenuContextoCampo {
            id: menuCampo
            campo: campo
        }

        background: Rectangle {
            implicitHeight: 48
            color: AppTheme.light.inputFill
            radius: 4
            border.width: campo.activeFocus || raiz.erro !== "" ? 2 : 0
            border.color: raiz.erro !== "" ? AppTheme.light.error : AppTheme.light.primary
        }

        Row {
            id: sufixo
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Label {
        objectName: "ajuda"
        visible: raiz.erro === "" && (raiz.ajuda !== "" || (raiz.noLimite && campo.activeFocus))
        text: raiz.ajuda !== "" ? raiz.ajuda : "Limite de " + campo.maximumLength + " caracteres."
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
    Label {
        objectName: "mensagemErro"
        visible: raiz.erro !== ""
        text: raiz.erro
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
}
