import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

Item {
    id: janela
    width: 390
    height: 844

    Component {
        id: campoAutocomplete
        TabelaAutocompleteField {
            width: 358
        }
    }
    // The field inside a parent that records the keys that get past it (a form's Enter, a
    // dialog's Escape).
    Component {
        id: campoAutocompleteEmPai
        FocusScope {
            property var teclasNoPai: []
            property alias campo: campoInterno
            width: 358
            height: 120
            Keys.onPressed: (evento) => { teclasNoPai.push(evento.key); evento.accepted = true }
            TabelaAutocompleteField {
                id: campoInterno
                width: 358
                rotulo: "Código NBS"
                itens: [{ "codigo": "010101", "descricao": "Análise de sistemas" },
                        { "codigo": "010601", "descricao": "Assessoria em informática" },
                        { "codigo": "010701", "descricao": "Suporte técnico em informática" }]
            }
        }
    }
    Component {
        id: barraNavegacao
        MainNavBar {
            width: 390
        }
    }

    Component {
        id: estadoVazio
        AppEmptyState {
            width: 390
            height: 400
        }
    }
    Component {
        id: campoTexto
        AppTextField {
            width: 358
            rotulo: "Razão social"
        }
    }
    Component {
        id: linhaChave
        AppSwitchTile {
            width: 358
            rotulo: "Reter ISS pelo tomador"
        }
    }
    Component {
        id: botaoApp
        AppButton {
            rotulo: "Salvar"
        }
    }

    TestCase {
        name: "ControlesQml"
        when: windowShown

        function abrirDialogo(respostas) {
            const dialogo = AppConfirmDialog.show(janela, "Excluir empresa?", "Mensagem", "Excluir", true, "Detalhe",
                                                  function (sim) { respostas.push(sim) })
            verify(dialogo !== null)
            tryCompare(dialogo, "opened", true, 3000)
            return dialogo
        }

        // The dialog destroys itself once its exit transition ends.
        function esperarFechar(dialogo) {
            tryVerify(function () { return !dialogo || !dialogo.visible }, 3000)
        }

        function test_confirmDialogIsNotDismissedByATapOutside() {
            const respostas = []
            const dialogo = abrirDialogo(respostas)
            mouseClick(janela, 4, 4)
            // A closing popup is no longer `opened` from the start of its exit transition.
            verify(dialogo.opened)
            compare(respostas.length, 0)
            mouseClick(findChild(dialogo.contentItem, "botaoCancelar"))
            tryCompare(respostas, "length", 1, 3000)
            compare(respostas[0], false)
            esperarFechar(dialogo)
        }

        function test_confirmDialogConfirmButtonAnswersYes() {
            const respostas = []
            const dialogo = abrirDialogo(respostas)
            mouseClick(findChild(dialogo.contentItem, "botaoConfirmar"))
            tryCompare(respostas, "length", 1, 3000)
            compare(respostas[0], true)
            esperarFechar(dialogo)
        }

        function test_clearButtonEmptiesTheFieldAndReportsEmptyText() {
            const mudancas = []
            const campo = createTemporaryObject(campoAutocomplete, janela, {
                "aoMudar": function (texto) { mudancas.push(texto) },
                "itens": [{ "codigo": "010101", "descricao": "Análise de sistemas" },
                          { "codigo": "010601", "descricao": "Assessoria em informática" }]
            })
            const limpar = findChild(campo, "botaoLimpar")
            verify(!limpar.visible)

            campo.campo.forceActiveFocus()
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_6)
            compare(campo.text, "06")
            compare(mudancas, ["0", "06"])
            verify(limpar.visible)

            // Choosing the suggestion leaves just the code.
            const lista = campo.listaSugestoes
            tryCompare(lista, "count", 1, 3000)
            tryVerify(function () { return lista.itemAtIndex(0) !== null && lista.itemAtIndex(0).height > 0 }, 3000)
            mouseClick(lista.itemAtIndex(0))
            compare(campo.text, "010601")
            compare(mudancas[mudancas.length - 1], "010601")

            mouseClick(limpar)
            compare(campo.text, "")
            compare(mudancas[mudancas.length - 1], "")
            verify(!limpar.visible)
        }

        // Typed "01" (three suggestions), then the keys; what the field holds, whether the
        // suggestions are still open, which one is highlighted and which keys reached the parent.
        function test_suggestionsByKeyboard_data() {
            return [
                { tag: "Down highlights the first", teclas: [Qt.Key_Down], texto: "01", aberto: true, destacado: 0, noPai: [] },
                { tag: "Down Down Enter picks the second", teclas: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  texto: "010601", aberto: false, destacado: -1, noPai: [] },
                { tag: "Down past the last stays on it", teclas: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Enter],
                  texto: "010701", aberto: false, destacado: -1, noPai: [] },
                { tag: "Up moves back", teclas: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Up], texto: "01", aberto: true, destacado: 0, noPai: [] },
                { tag: "Escape closes and keeps the text", teclas: [Qt.Key_Down, Qt.Key_Escape],
                  texto: "01", aberto: false, destacado: -1, noPai: [] },
                // Closed, Down only shows them: Enter right after picks nothing unseen.
                { tag: "Down reopens after Escape without choosing", teclas: [Qt.Key_Escape, Qt.Key_Down, Qt.Key_Return],
                  texto: "01", aberto: true, destacado: -1, noPai: [Qt.Key_Return] },
                { tag: "Down after reopening highlights the first", teclas: [Qt.Key_Escape, Qt.Key_Down, Qt.Key_Down, Qt.Key_Return],
                  texto: "010101", aberto: false, destacado: -1, noPai: [] },
                { tag: "Enter with nothing highlighted goes to the form", teclas: [Qt.Key_Return],
                  texto: "01", aberto: true, destacado: -1, noPai: [Qt.Key_Return] },
                { tag: "Escape when closed goes to the dialog", teclas: [Qt.Key_Escape, Qt.Key_Escape],
                  texto: "01", aberto: false, destacado: -1, noPai: [Qt.Key_Escape] },
                // The key goes on (here to the parent; in a form, to the next field).
                { tag: "Tab leaves and closes", teclas: [Qt.Key_Down, Qt.Key_Tab], texto: "01", aberto: false, destacado: -1, noPai: [Qt.Key_Tab] }
            ]
        }
        function test_suggestionsByKeyboard(dados) {
            const pai = createTemporaryObject(campoAutocompleteEmPai, janela)
            const campo = pai.campo
            const mudancas = []
            campo.aoMudar = function (texto) { mudancas.push(texto) }
            campo.campo.forceActiveFocus()
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_1)
            tryCompare(campo, "sugestoesAbertas", true, 3000)
            compare(campo.listaSugestoes.count, 3)
            for (const tecla of dados.teclas) {
                keyClick(tecla)
                // As a person presses keys: after the drop-down's transition.
                tryVerify(function () { return campo.listaSugestoes.visible === campo.sugestoesAbertas }, 3000)
            }

            compare(campo.text, dados.texto)
            tryCompare(campo, "sugestoesAbertas", dados.aberto, 3000)
            compare(campo.destacado, dados.destacado)
            compare(pai.teclasNoPai, dados.noPai)
            verify(!findChild(campo, "botaoLimpar").activeFocus)
            if (dados.texto !== "01") {
                compare(mudancas[mudancas.length - 1], dados.texto)
                verify(campo.campo.activeFocus)
            }
        }

        // The highlighted suggestion is drawn as such and announced through the field.
        function test_highlightedSuggestionIsShownAndAnnounced() {
            const pai = createTemporaryObject(campoAutocompleteEmPai, janela)
            const campo = pai.campo
            campo.campo.forceActiveFocus()
            keyClick(Qt.Key_0)
            keyClick(Qt.Key_1)
            compare(campo.campo.Accessible.description, "")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            const lista = campo.listaSugestoes
            tryVerify(function () { return lista.itemAtIndex(1) !== null }, 3000)
            verify(lista.itemAtIndex(1).highlighted)
            verify(!lista.itemAtIndex(0).highlighted)
            verify(lista.itemAtIndex(1).Accessible.selected)
            compare(campo.campo.Accessible.description, "Sugestão 2 de 3: 010601 — Assessoria em informática")
            // The mouse still chooses, whatever the arrows point at.
            mouseClick(lista.itemAtIndex(2))
            compare(campo.text, "010701")
            compare(campo.campo.Accessible.description, "")
            verify(campo.campo.activeFocus)
        }

        function test_emptyStateShowsItsButtonOnlyWithLabelAndAction_data() {
            return [
                { tag: "rótulo e ação", rotulo: "Limpar busca", acao: function () {}, visivel: true },
                { tag: "sem rótulo", rotulo: "", acao: function () {}, visivel: false },
                { tag: "sem ação", rotulo: "Limpar busca", acao: null, visivel: false }
            ]
        }
        function test_emptyStateShowsItsButtonOnlyWithLabelAndAction(dados) {
            const vazio = createTemporaryObject(estadoVazio, janela, {
                "titulo": "Nenhuma nota", "mensagem": "Ajuste a busca.", "acaoRotulo": dados.rotulo, "acao": dados.acao
            })
            compare(findChild(vazio, "acaoVazio").visible, dados.visivel)
            compare(vazio.Accessible.name, "Nenhuma nota. Ajuste a busca.")
        }

        function test_textFieldHasTheStandardContextMenuAndValidatesOnDemand() {
            const campo = createTemporaryObject(campoTexto, janela, {
                "validador": function (texto) { return texto === "" ? "Campo obrigatório" : null }
            })
            waitForRendering(campo)
            compare(campo.campo.Accessible.name, "Razão social")
            // The validator's message appears only when the form validates.
            compare(campo.erro, "")
            verify(!campo.validar())
            compare(campo.erro, "Campo obrigatório")

            campo.text = "ACME"
            verify(campo.validar())
            compare(campo.erro, "")
            // The menu is made at the first right click, not with the field.
            compare(campo.menuContexto, null)
            mouseClick(campo.campo, 20, campo.campo.height / 2, Qt.RightButton)
            tryCompare(campo.menuContexto, "opened", true, 3000)
            const menu = campo.menuContexto
            compare(menu.count, 4)
            compare(menu.itemAt(1).text, "Copy")
            compare(menu.itemAt(1).enabled, false)   // nothing selected to copy
            compare(menu.itemAt(3).text, "Select all")
            compare(menu.itemAt(3).enabled, true)
            menu.itemAt(3).triggered()
            compare(campo.campo.selectedText, "ACME")
            campo.menuContexto.close()
            tryCompare(campo.menuContexto, "visible", false, 3000)
        }

        // Each way of toggling the row reports the new value, and the value bound back shows.
        function test_switchRowReportsEveryToggle_data() {
            return [
                { tag: "clique no rótulo", modo: "rotulo" },
                { tag: "clique na chave", modo: "chave" },
                { tag: "Espaço", modo: Qt.Key_Space },
                { tag: "Enter", modo: Qt.Key_Return }
            ]
        }
        function test_switchRowReportsEveryToggle(dados) {
            const valores = []
            const linha = createTemporaryObject(linhaChave, janela)
            linha.aoMudar = function (v) { valores.push(v); linha.valor = v }
            waitForRendering(linha)
            const alternar = function () {
                if (dados.modo === "rotulo")
                    mouseClick(linha, 20, linha.height / 2)
                else if (dados.modo === "chave")
                    mouseClick(linha, linha.width - 30, linha.height / 2)
                else
                    keyClick(dados.modo)
            }
            linha.forceActiveFocus(Qt.TabFocusReason)
            compare(findChild(linha, "anelFoco").visible, true)
            alternar()
            compare(valores, [true])
            compare(linha.valor, true)
            alternar()
            compare(valores, [true, false])
            compare(linha.Accessible.checked, false)
        }

        function test_loadingButtonWithholdsItsAction() {
            let acoes = 0
            const botao = createTemporaryObject(botaoApp, janela, { "acao": function () { ++acoes } })
            waitForRendering(botao)
            mouseClick(botao)
            compare(acoes, 1)
            compare(findChild(botao, "indicadorBotao"), null)
            botao.carregando = true
            verify(!botao.enabled)
            const indicador = findChild(botao, "indicadorBotao")
            verify(indicador !== null && indicador.running && indicador.visible)
            mouseClick(botao)
            compare(acoes, 1)
            compare(botao.Accessible.name, "Salvar")
            botao.carregando = false
            tryVerify(function () { return findChild(botao, "indicadorBotao") === null }, 3000)
        }

        function test_navigationBarReplacesTheWholeStack() {
            verify(Shell.navegador.substituirTudo("/notas"))
            verify(Shell.navegador.push("/exportacao"))
            compare(Shell.navegador.profundidade, 2)
            const barra = createTemporaryObject(barraNavegacao, janela, { "indiceSelecionado": 0 })
            const config = findChild(barra, "destino_Config")
            tryVerify(function () { return config.width > 0 && config.height > 0 }, 3000)
            mouseClick(findChild(barra, "destino_Config"))
            compare(Shell.navegador.rotaAtual, "/configuracao")
            compare(Shell.navegador.profundidade, 1)
            // The selected section again: the stack is replaced anew.
            mouseClick(findChild(barra, "destino_Config"))
            compare(Shell.navegador.profundidade, 1)
            mouseClick(findChild(barra, "destino_Notas"))
            compare(Shell.navegador.rotaAtual, "/notas")
        }

        function test_selectorWithoutCompanyOffersOnlyANewOne() {
            const barra = createTemporaryObject(barraNavegacao, janela, { "indiceSelecionado": 2 })
            const seletor = barra.seletor
            const faixa = findChild(seletor, "faixaSeletor")
            tryVerify(function () { return seletor.visible && faixa.width > 0 && faixa.height > 0 }, 3000)
            compare(findChild(seletor, "textoSeletor").text, "Nenhuma empresa cadastrada")
            mouseClick(faixa)
            tryCompare(seletor.folha, "opened", true, 3000)
            compare(findChild(seletor.folha.contentItem, "listaEmpresas").count, 0)
            verify(findChild(seletor.folha.contentItem, "cadastrarNovaEmpresa").visible)
            seletor.folha.close()
            tryCompare(seletor.folha, "visible", false, 3000)
        }
    }
}
