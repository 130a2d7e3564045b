import QtQuick
import QtQuick.Controls
import Quenora.Ui

// A text field's right click: opens its MenuContextoTexto, made at the first click (a form has
// many fields and the menu is rarely used, so none is built with the page).
TapHandler {
    id: abridor

    required property TextField campo
    // The menu once made; null until the first right click.
    property MenuContextoTexto menu: null

    acceptedButtons: Qt.RightButton
    onTapped: (ponto) => {
        if (abridor.menu === null)
            abridor.menu = fabrica.createObject(abridor.campo)
        abridor.menu.abrir(ponto.position.x, ponto.position.y)
    }

    property Component fabrica: Component {
        id: fabrica
        MenuContextoTexto {
            campo: abridor.campo
        }
    }
}
