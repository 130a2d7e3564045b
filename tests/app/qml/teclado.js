// Walking a page by Tab, as a keyboard user does, for the Qt Quick Tests of the pages.
.pragma library

function descrever(item) {
    if (!item)
        return "(nada)"
    if (item.objectName)
        return item.objectName
    // The text input of an AppTextField or TabelaAutocompleteField: the field's name.
    if (item.parent && item.parent.objectName && ehTexto(item))
        return item.parent.objectName
    if (item.Accessible && item.Accessible.name)
        return "«" + item.Accessible.name + "»"
    return String(item)
}

// Text inputs show the focus by their border and caret; every other stop by its ring.
function ehTexto(item) {
    return item.cursorPosition !== undefined && item.selectByMouse !== undefined
}

function anelVisivel(item) {
    if (item.objectName === "anelFoco" && item.visible)
        return true
    for (let i = 0; i < item.children.length; ++i) {
        if (anelVisivel(item.children[i]))
            return true
    }
    return false
}

function naJanela(item, janelaQt) {
    const p = item.mapToItem(null, 0, 0)
    const raiz = janelaQt.contentItem
    return p.x + item.width > 0 && p.y + item.height > 0 && p.x < raiz.width && p.y < raiz.height
}

// What fails a keyboard user at a stop, judged while it holds the focus: no visible sign of
// the focus, or outside the window; "" when none.
function falha(item, janelaQt) {
    if (!item)
        return "(nada) sem foco"
    if (!item.visible)
        return descrever(item) + " (invisível)"
    if (!ehTexto(item) && !anelVisivel(item))
        return descrever(item) + " (sem anel de foco)"
    if (!naJanela(item, janelaQt))
        return descrever(item) + " (fora da janela)"
    return ""
}

// The stops Tab (or `tecla`) visits, from the focused item round to it again (at most
// `limite`), each with its failure; `janelaQt` is the window (an item's Window.window).
function cadeia(caso, janelaQt, limite, tecla) {
    const paradas = []
    for (let i = 0; i < limite; ++i) {
        caso.keyClick(tecla === undefined ? Qt.Key_Tab : tecla)
        const item = janelaQt.activeFocusItem
        // A list may scroll the focused control into view on a later frame: wait for that
        // (at most 1 s), and judge it as it then stands.
        for (let t = 0; t < 100 && item && item.visible && !naJanela(item, janelaQt); ++t)
            caso.wait(10)
        if (paradas.length > 0 && item === paradas[0].item)
            break
        paradas.push({ "item": item, "nome": descrever(item), "falha": falha(item, janelaQt) })
    }
    return paradas
}

function nomes(paradas) {
    return paradas.map(function (p) { return p.nome })
}

function falhas(paradas) {
    return paradas.map(function (p) { return p.falha }).filter(function (f) { return f !== "" })
}
