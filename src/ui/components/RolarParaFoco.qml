import QtQuick

// Keeps the item that takes the keyboard focus inside `lista` in view, and scrolls any item
// of the list into view on request (mostrar), e.g. the first field a save refused.
Item {
    id: raiz

    required property Flickable lista
    property int margem: 24

    function mostrar(item) {
        if (!item || !lista || !lista.contentItem)
            return
        let p = item
        while (p && p !== lista.contentItem)
            p = p.parent
        if (!p)
            return
        const topo = item.mapToItem(lista.contentItem, 0, 0).y
        const base = topo + item.height
        const maximo = Math.max(0, lista.contentHeight - lista.height)
        if (topo - margem < lista.contentY)
            lista.contentY = Math.max(0, topo - margem)
        else if (base + margem > lista.contentY + lista.height)
            lista.contentY = Math.min(maximo, base + margem - lista.height)
    }

    Connections {
        target: raiz.Window.window
        function onActiveFocusItemChanged() {
            // Also called while the view that holds it is being torn down (a dialog that
            // destroys itself gives the focus back first).
            if (raiz && raiz.Window.window)
                raiz.mostrar(raiz.Window.window.activeFocusItem)
        }
    }
}
