import QtQuick
import QtQuick.Controls

// One entry of the page stack: builds the route's page with its context, and releases the
// context (and so the page's controller) when the page's view is destroyed.
Item {
    id: host

    required property var contexto

    Loader {
        id: carregador
        anchors.fill: parent
        Component.onCompleted: setSource(host.contexto.pagina, { "contexto": host.contexto })
    }

    Component.onDestruction: contexto.liberar()
}
