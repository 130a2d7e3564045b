import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The issuing page inside the root view, with a company that can issue, one customer and one
// service, against the sandbox: form → loading with its step → success view → a new empty
// form, and a rejection shown in the error area with the form kept.
Item {
    id: janela
    width: 390
    height: 844

    Component {
        id: raizDoApp
        Quenora {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "EmissaoPageSandbox"
        when: windowShown

        function pagina(raiz) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () { return pilha.currentItem !== null && !pilha.busy }, 3000)
            tryVerify(function () { return findChild(pilha.currentItem, "formEmissao") !== null }, 3000)
            return findChild(pilha.currentItem, "paginaEmissao")
        }

        // Scrolls the form to the item, then clicks it.
        function clicarItem(pagina, alvo) {
            const form = findChild(pagina, "formEmissao")
            const y = alvo.mapToItem(form.contentItem, 0, 0).y
            form.contentY = Math.max(0, Math.min(y - 100, form.contentHeight - form.height))
            // The click goes to the target's centre: wait until the view shows it.
            tryVerify(function () {
                const c = alvo.mapToItem(form, alvo.width / 2, alvo.height / 2)
                return c.y >= 0 && c.y <= form.height
            }, 3000)
            mouseClick(alvo)
        }

        // Chooses the only customer and the only service with the mouse; choosing the customer
        // never moves the service rows under the pointer.
        function escolherTomadorEServico(item) {
            const tomadores = findChild(item, "listaTomadores")
            tryCompare(tomadores, "count", 1, 10000)
            const servicos = findChild(item, "listaServicos")
            tryCompare(servicos, "count", 1, 10000)
            const conteudo = findChild(item, "formEmissao").contentItem
            const linhaAntes = servicos.itemAtIndex(0).mapToItem(conteudo, 0, 0).y
            clicarItem(item, tomadores.itemAtIndex(0))
            tryCompare(findChild(item, "tomadorSelecionado"), "text", "Selecionado: COMERCIO EXEMPLO LTDA", 3000)
            // The layouts settle before the next frame.
            waitForRendering(item)
            compare(servicos.itemAtIndex(0).mapToItem(conteudo, 0, 0).y, linhaAntes)
            clicarItem(item, servicos.itemAtIndex(0))
        }

        function test_formThenLoadingStepThenSuccessThenARejection() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/emissao"))
            let item = pagina(raiz)
            const controlador = item.controlador
            tryCompare(controlador, "podeReterIss", true, 5000)
            compare(findChild(item, "reterIss").visible, true)

            // The catalogue service fills the value and the description.
            escolherTomadorEServico(item)
            tryCompare(findChild(item, "campoValor"), "text", "1.500,00", 3000)
            compare(findChild(item, "campoDescricao").text, "Desenvolvimento de sistema sob encomenda")

            // A slow answer: the loading view names the step while the form is gone.
            sandboxTeste.atrasarProximaEmissao(1500)
            clicarItem(item, findChild(item, "emitirNfse"))
            tryCompare(controlador, "emitindo", true, 3000)
            const carregando = findChild(item, "emitindo")
            compare(carregando.visible, true)
            tryCompare(carregando, "mensagem", "Enviando à SEFIN…", 5000)
            compare(findChild(item, "carregadorFormEmissao").visible, false)

            // Authorised: the success view with the access key.
            tryCompare(controlador, "sucesso", true, 20000)
            compare(controlador.emitindo, false)
            const sucesso = findChild(item, "sucessoEmissao")
            compare(sucesso.visible, true)
            compare(carregando.visible, false)
            verify(/^Chave de acesso: \d{50}$/.test(findChild(item, "chaveAcesso").text),
                   findChild(item, "chaveAcesso").text)
            compare(controlador.alteracoesPendentes, false)

            // "Emitir nova nota" brings back an empty form.
            mouseClick(findChild(item, "emitirNovaNota"))
            tryCompare(controlador, "sucesso", false, 3000)
            tryVerify(function () { return findChild(item, "formEmissao") !== null }, 3000)
            compare(findChild(item, "campoValor").text, "")
            compare(findChild(item, "tomadorSelecionado").text, "Nenhum tomador selecionado.")

            // A rejection: the API's message in the error area, the form still filled.
            escolherTomadorEServico(item)
            sandboxTeste.rejeitarProximaEmissao("E0310", "Código de tributação nacional não administrado.")
            clicarItem(item, findChild(item, "emitirNfse"))
            tryCompare(controlador, "erro", "E0310: Código de tributação nacional não administrado.", 20000)
            compare(controlador.sucesso, false)
            tryCompare(findChild(item, "erroEmissao"), "visible", true, 3000)
            compare(findChild(item, "erroEmissao").mensagem, controlador.erro)
            compare(findChild(item, "campoValor").text, "1.500,00")
            // The rejected note is the one sent again, with its number.
            tryVerify(function () { return controlador.avisoEdicao === "Editando a DPS nº 2." }, 3000)
            compare(findChild(item, "avisoEdicao").visible, true)
        }

        // A typed description survives the service choice, and the form says so under the field.
        function test_typedDescriptionIsKeptAndNoted() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/emissao"))
            const item = pagina(raiz)
            const servicos = findChild(item, "listaServicos")
            tryCompare(servicos, "count", 1, 10000)
            const descricao = findChild(item, "campoDescricao")
            descricao.campo.forceActiveFocus()
            keyClick(Qt.Key_M)
            tryCompare(item.controlador, "descricao", "m", 3000)
            compare(findChild(item, "avisoDescricao").visible, false)
            clicarItem(item, servicos.itemAtIndex(0))
            tryCompare(item.controlador, "codigoNbs", "115021000", 3000)
            compare(descricao.text, "m")
            tryCompare(findChild(item, "avisoDescricao"), "visible", true, 3000)
            compare(findChild(item, "avisoDescricao").text, "A descrição digitada foi mantida.")
            compare(findChild(item, "campoValor").text, "1.500,00")
        }

        // Keyboard only: Tab reaches both lists, Enter and Space choose, Tab walks the fields.
        function test_keyboardOnlyChoosesCustomerAndService() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/emissao"))
            const item = pagina(raiz)
            const controlador = item.controlador
            tryCompare(findChild(item, "listaTomadores"), "count", 1, 10000)
            tryCompare(findChild(item, "listaServicos"), "count", 1, 10000)

            findChild(item, "buscaTomador").campo.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            tryCompare(findChild(item, "listaTomadores"), "activeFocus", true, 3000)
            keyClick(Qt.Key_Return)
            tryCompare(controlador.tomador, "temSelecionado", true, 3000)
            keyClick(Qt.Key_Tab)
            tryCompare(findChild(item, "listaServicos"), "activeFocus", true, 3000)
            keyClick(Qt.Key_Space)
            tryCompare(controlador, "codigoNbs", "115021000", 3000)

            // The withholding switch, then the fields in order; the focused one is scrolled into view.
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            const competencia = findChild(item, "campoCompetencia")
            tryCompare(competencia.campo, "activeFocus", true, 3000)
            for (const nome of ["campoLocal", "campoValor"])
                keyClick(Qt.Key_Tab)
            tryCompare(findChild(item, "campoValor").campo, "activeFocus", true, 3000)
            keyClick(Qt.Key_Tab)
            tryCompare(findChild(item, "areaDescricao"), "activeFocus", true, 3000)
            keyClick(Qt.Key_Tab)
            const observacoes = findChild(item, "campoObservacoes")
            tryCompare(observacoes, "activeFocus", true, 3000)
            compare(observacoes.text.indexOf("\t"), -1)
            keyClick(Qt.Key_Tab)
            const botao = findChild(item, "emitirNfse")
            tryCompare(botao, "activeFocus", true, 3000)
            const form = findChild(item, "formEmissao")
            const y = botao.mapToItem(form, 0, 0).y
            verify(y >= 0 && y + botao.height <= form.height, "botão fora da vista: " + y)
        }

        // A failed "Emitir NFS-e" brings the first field in error into view with the focus (not
        // the top of the page); a field's error goes as soon as it is valid.
        function test_failedIssueFocusesTheFirstFieldInError() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/emissao"))
            const item = pagina(raiz)
            escolherTomadorEServico(item)
            const competencia = findChild(item, "campoCompetencia")
            const valor = findChild(item, "campoValor")
            tryCompare(valor, "text", "1.500,00", 3000)
            const valida = competencia.text
            competencia.campo.text = "2025-13"
            valor.campo.text = ""

            const form = findChild(item, "formEmissao")
            clicarItem(item, findChild(item, "emitirNfse"))
            verify(competencia.erro !== "")
            verify(valor.erro !== "")
            compare(item.controlador.emitindo, false)
            tryVerify(function () { return competencia.campo.activeFocus }, 3000)
            const topo = competencia.mapToItem(form, 0, 0).y
            verify(topo >= 0 && topo + competencia.height <= form.height,
                   "campo fora da vista: " + topo + " de " + form.height)

            competencia.campo.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const tecla of valida)
                keyClick(tecla)
            compare(competencia.text, valida)
            compare(competencia.erro, "")
            verify(valor.erro !== "", "o outro campo segue com o erro")
        }
    }
}
