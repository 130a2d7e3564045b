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
            wait(200)
            verify(dialogo.visible)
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

        function test_loadingButtonWithholdsItsAction() {
            let acoes = 0
            const botao = createTemporaryObject(botaoApp, janela, { "acao": function () { ++acoes } })
            waitForRendering(botao)
            mouseClick(botao)
            compare(acoes, 1)
            botao.carregando = true
            verify(!botao.enabled)
            mouseClick(botao)
            compare(acoes, 1)
            compare(botao.Accessible.name, "Salvar")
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
