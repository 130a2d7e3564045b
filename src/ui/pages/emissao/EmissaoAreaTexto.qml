import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// A three-line text field of the issuing form: label, the validator's message under it once
// the form is validated (validar()), and a character counter against its limit.
ColumnLayout {
    id: raiz

    property alias text: area.text
    property alias campo: area
    property alias nomeCampo: area.objectName
    property string rotulo
    property int maximo: 2000
    // Receives the typed text.
    property var aoMudar: null
    // text → message, or "" when valid.
    property var validador: null
    property string erro: ""

    // Runs the validator and shows its message; true when valid.
    function validar() {
        const mensagem = validador ? validador(area.text) : ""
        erro = mensagem ? mensagem : ""
        return erro === ""
    }
    // A field shown in error is cleared as soon as its text passes (typing never flags one).
    function limparErroSeValido() {
        if (erro !== "" && validador && !validador(area.text))
            erro = ""
    }

    spacing: 4

    Label {
        text: raiz.rotulo
        font.pixelSize: AppTheme.light.bodySmall
        color: raiz.erro !== "" ? AppTheme.light.error
                                : (area.activeFocus ? AppTheme.light.primary : AppTheme.light.surfaceVariantText)
        Layout.leftMargin: 4
    }
    TextArea {
        id: area
        wrapMode: TextEdit.Wrap
        activeFocusOnTab: true
        font.pixelSize: AppTheme.light.bodyLarge
        leftPadding: 12
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(implicitHeight, 3 * font.pixelSize * 1.5 + 24)
        Accessible.role: Accessible.EditableText
        Accessible.name: raiz.rotulo
        background: Rectangle {
            color: AppTheme.light.inputFill
            radius: 4
            border.width: area.activeFocus || raiz.erro !== "" ? 2 : 0
            border.color: raiz.erro !== "" ? AppTheme.light.error : AppTheme.light.primary
        }
        // Tab moves to the next field instead of typing a tab character.
        Keys.onTabPressed: (evento) => {
            area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            evento.accepted = true
        }
        Keys.onBacktabPressed: (evento) => {
            area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            evento.accepted = true
        }
        onTextChanged: {
            if (length > raiz.maximo) {
                const posicao = cursorPosition
                text = text.substring(0, raiz.maximo)
                cursorPosition = Math.min(posicao, raiz.maximo)
            }
            if (activeFocus && raiz.aoMudar)
                raiz.aoMudar(text)
            raiz.limparErroSeValido()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Label {
            visible: raiz.erro !== ""
            text: raiz.erro
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 4
        }
        Item {
            visible: raiz.erro === ""
            Layout.fillWidth: true
        }
        Label {
            text: area.length + "/" + raiz.maximo
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.hint
        }
    }
}
