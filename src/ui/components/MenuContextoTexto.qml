import QtQuick
import QtQuick.Controls

// The standard text-selection menu of a text field (AppTextField.contextMenuBuilder): cut, copy,
// paste and select all, as applicable, with the toolkit's own texts. Opens on a right click.
Menu {
    id: menu

    required property TextField campo
    readonly property bool podeCopiar: campo.selectedText.length > 0 && campo.echoMode === TextInput.Normal

    function abrir(x, y) {
        popup(campo, x, y)
    }

    MenuItem {
        text: "Cut"
        objectName: "recortar"
        enabled: menu.podeCopiar && !menu.campo.readOnly
        onTriggered: menu.campo.cut()
    }
    MenuItem {
        text: "Copy"
        objectName: "copiar"
        enabled: menu.podeCopiar
        onTriggered: menu.campo.copy()
    }
    MenuItem {
        text: "Paste"
        objectName: "colar"
        enabled: menu.campo.canPaste && !menu.campo.readOnly
        onTriggered: menu.campo.paste()
    }
    MenuItem {
        text: "Select all"
        objectName: "selecionarTudo"
        enabled: menu.campo.length > 0 && menu.campo.selectedText.length < menu.campo.length
        onTriggered: menu.campo.selectAll()
    }
}
