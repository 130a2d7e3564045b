import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// A text field with suggestions from an official table (list of {codigo, descricao}).
// Choosing a suggestion leaves only its code in the field.
ColumnLayout {
    id: raiz

    property alias text: campoTexto.text
    property alias itens: sugestoes.itens
    property string rotulo
    property string dica
    property var validador: null
    // Receives the chosen code, the typed text, or "" when cleared.
    property var aoMudar: null
    property string erro: ""
    readonly property alias campo: campoTexto
    readonly property alias listaSugestoes: lista
    // Open from the moment it is asked to open until it is asked to close (the drop-down's
    // own visibility lags behind by its transitions).
    readonly property bool sugestoesAbertas: abertas
    property bool abertas: false
    // The suggestion the arrows point at (-1: none); Enter chooses it.
    property int destacado: -1
    readonly property string sugestaoDestacada: destacado >= 0 && destacado < sugestoes.sugestoes.length
                                                ? sugestoes.sugestoes[destacado] : ""

    function validar() {
        const mensagem = validador ? validador(campoTexto.text) : ""
        erro = mensagem ? mensagem : ""
        return erro === ""
    }

    function escolher(sugestao) {
        const codigo = sugestoes.codigoDe(sugestao)
        campoTexto.text = codigo
        popup.close()
        if (aoMudar)
            aoMudar(codigo)
    }

    // Down/Up move through the suggestions; the last and the first stay put rather than wrap, as
    // a list box does. Down on closed suggestions only shows them: a suggestion is chosen by the
    // keyboard only once it is seen highlighted, so Down+Enter never picks a code unseen.
    function mover(passo) {
        const total = sugestoes.sugestoes.length
        if (total === 0)
            return false
        if (!abertas) {
            popup.open()
            destacado = -1
            return true
        } else {
            destacado = Math.max(0, Math.min(total - 1, destacado + passo))
        }
        lista.positionViewAtIndex(destacado, ListView.Contain)
        return true
    }

    // The keys the suggestions take; false lets the key through (typing, Tab, the form's Enter).
    function teclaNasSugestoes(tecla) {
        if (tecla === Qt.Key_Down)
            return mover(1)
        if (!abertas)
            return false
        switch (tecla) {
        case Qt.Key_Up:
            return mover(-1)
        case Qt.Key_PageDown:
            return mover(5)
        case Qt.Key_PageUp:
            return mover(-5)
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (sugestaoDestacada === "")
                return false
            escolher(sugestaoDestacada)
            return true
        case Qt.Key_Escape:
            // Only the suggestions close; the typed text stays and no dialog or page sees the key.
            popup.close()
            return true
        case Qt.Key_Tab:
        case Qt.Key_Backtab:
            // Leaving by the keyboard folds them away, and the key moves the focus on.
            popup.close()
            return false
        }
        return false
    }

    function limpar() {
        campoTexto.text = ""
        popup.close()
        if (aoMudar)
            aoMudar("")
    }

    spacing: 4

    TabelaSugestoes {
        id: sugestoes
        texto: campoTexto.text
    }

    Label {
        text: raiz.rotulo
        font.pixelSize: AppTheme.light.bodySmall
        color: raiz.erro !== "" ? AppTheme.light.error
                                : (campoTexto.activeFocus ? AppTheme.light.primary : AppTheme.light.surfaceVariantText)
        Layout.leftMargin: 4
    }
    TextField {
        id: campoTexto
        Layout.fillWidth: true
        placeholderText: raiz.dica
        placeholderTextColor: AppTheme.light.hint
        font.pixelSize: AppTheme.light.bodyLarge
        leftPadding: 12
        topPadding: 12
        bottomPadding: 12
        rightPadding: botaoLimpar.visible ? botaoLimpar.width + 8 : 12
        Accessible.role: Accessible.EditableText
        Accessible.name: raiz.rotulo
        Accessible.description: raiz.sugestaoDestacada !== ""
                                ? "Sugestão " + (raiz.destacado + 1) + " de " + lista.count + ": " + raiz.sugestaoDestacada
                                : ""
        onTextEdited: {
            raiz.destacado = -1
            if (raiz.aoMudar)
                raiz.aoMudar(text)
            if (sugestoes.sugestoes.length > 0)
                popup.open()
            else
                popup.close()
        }
        // Leaving the field (Tab, a click elsewhere) folds the suggestions away.
        onActiveFocusChanged: {
            if (!activeFocus)
                popup.close()
        }
        Keys.onPressed: (evento) => { evento.accepted = raiz.teclaNasSugestoes(evento.key) }

        MenuContextoCampo {
            campo: campoTexto
        }

        background: Rectangle {
            implicitHeight: 48
            color: AppTheme.light.inputFill
            radius: 4
            border.width: campoTexto.activeFocus || raiz.erro !== "" ? 2 : 0
            border.color: raiz.erro !== "" ? AppTheme.light.error : AppTheme.light.primary
        }

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            id: botaoLimpar
            objectName: "botaoLimpar"
            visible: campoTexto.text.length > 0
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Icone {
                nome: "close"
                tamanho: 20
                color: AppTheme.light.surfaceVariantText
            }
            Accessible.name: "Limpar"
            // Not a Tab stop: focused, it let typed keys fall through into the field's text.
            focusPolicy: Qt.NoFocus
            onClicked: raiz.limpar()
        }

        Popup {
            id: popup
            y: campoTexto.height + 2
            width: campoTexto.Window.window ? campoTexto.Window.window.width - 32 : campoTexto.width
            height: Math.min(lista.contentHeight + topPadding + bottomPadding, 280)
            padding: 0
            // Escape is the field's (teclaNasSugestoes): it closes only the suggestions.
            closePolicy: Popup.CloseOnPressOutsideParent
            onAboutToShow: raiz.abertas = true
            onAboutToHide: {
                raiz.abertas = false
                raiz.destacado = -1
            }

            ListView {
                id: lista
                objectName: "sugestoes"
                anchors.fill: parent
                clip: true
                model: sugestoes.sugestoes
                Accessible.role: Accessible.List
                Accessible.name: "Sugestões para " + raiz.rotulo
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property string modelData
                    required property int index
                    objectName: "sugestao_" + index
                    width: ListView.view.width
                    padding: 8
                    // The focus stays in the text field while the list is used.
                    focusPolicy: Qt.NoFocus
                    highlighted: index === raiz.destacado
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: highlighted
                    contentItem: Label {
                        text: modelData
                        font.pixelSize: AppTheme.light.bodyMedium
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    onClicked: raiz.escolher(modelData)
                    // The highlighted row's edge, visible beside the hover shade.
                    Rectangle {
                        anchors.fill: parent
                        color: "transparent"
                        visible: parent.highlighted
                        border.width: AppTheme.light.focusRingWidth
                        border.color: AppTheme.light.focusRing
                    }
                }
            }
        }
    }
    Label {
        visible: raiz.erro !== ""
        text: raiz.erro
        font.pixelSize: AppTheme.light.bodySmall
        color: AppTheme.light.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }
}
