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
        onTextEdited: {
            if (raiz.aoMudar)
                raiz.aoMudar(text)
            if (sugestoes.sugestoes.length > 0)
                popup.open()
            else
                popup.close()
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (ponto) => menuContexto.abrir(ponto.position.x, ponto.position.y)
        }
        MenuContextoTexto {
            id: menuContexto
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
            onClicked: raiz.limpar()
        }

        Popup {
            id: popup
            y: campoTexto.height + 2
            width: campoTexto.Window.window ? campoTexto.Window.window.width - 32 : campoTexto.width
            height: Math.min(lista.contentHeight + topPadding + bottomPadding, 280)
            padding: 0
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

            ListView {
                id: lista
                objectName: "sugestoes"
                anchors.fill: parent
                clip: true
                model: sugestoes.sugestoes
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property string modelData
                    required property int index
                    objectName: "sugestao_" + index
                    width: ListView.view.width
                    padding: 8
                    contentItem: Label {
                        text: modelData
                        font.pixelSize: AppTheme.light.bodyMedium
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    onClicked: raiz.escolher(modelData)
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
