import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui
import "teclado.js" as Teclado

// Every page by keyboard alone, at the window's narrowest width: Tab visits every control,
// each shows where the focus is and is scrolled into the window.
Item {
    id: janela
    // The main window's minimum size.
    width: 360
    height: 560

    Component {
        id: raizDoApp
        Quenora {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "TecladoPaginas"
        when: windowShown

        function paginaAtual(raiz, nome) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () {
                return pilha.currentItem !== null && !pilha.busy && findChild(pilha.currentItem, nome) !== null
            }, 5000)
            return findChild(pilha.currentItem, nome)
        }

        function garantirEmpresa(raiz) {
            if (Shell.empresaAtiva.temEmpresa)
                return
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const config = paginaAtual(raiz, "paginaConfiguracao")
            config.controlador.copiarCampos({ "cnpj": "45997418000153", "razaoSocial": "Alfa Consultoria ME",
                                              "codigoMunicipioIbge": "3550308", "opcaoSimplesNacional": "1",
                                              "email": "alfa@consultoria.example", "serieDps": "1" })
            config.controlador.salvarEmpresa()
            tryCompare(Shell.empresaAtiva, "temEmpresa", true, 5000)
        }

        function test_everyStopShowsTheFocus_data() {
            return [
                { tag: "configuração", rota: "/configuracao", pagina: "paginaConfiguracao" },
                { tag: "emissão", rota: "/emissao", pagina: "paginaEmissao" },
                { tag: "tomadores", rota: "/tomadores", pagina: "paginaTomadores" },
                { tag: "tomador novo", rota: "/tomadores/form", pagina: "paginaTomadorForm" },
                { tag: "serviços", rota: "/servicos", pagina: "paginaServicos" },
                { tag: "serviço novo", rota: "/servicos/form", pagina: "paginaServicoForm" },
                { tag: "exportação", rota: "/exportacao", pagina: "paginaExportacao" }
            ]
        }
        function test_everyStopShowsTheFocus(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo(dados.rota))
            const pagina = paginaAtual(raiz, dados.pagina)
            wait(300)
            const paradas = Teclado.cadeia(this, janela.Window.window, 120)
            console.log(dados.tag + ": " + Teclado.nomes(paradas).join(" → "))
            const falhas = Teclado.falhas(paradas)
            compare(falhas.join("; "), "")
        }

        function alvo(pagina, nome) {
            const item = findChild(pagina, nome)
            return item.campo !== undefined ? item.campo : item
        }

        // The service form's order, one step at a time: from a control, Tab or Shift+Tab
        // reaches the next one (with text in the NBS field, its clear button comes first).
        function test_serviceFormTabOrder_data() {
            return [
                { tag: "voltar → descrição", de: "voltar", tecla: Qt.Key_Tab, para: "campoDescricao" },
                { tag: "descrição → NBS", de: "campoDescricao", tecla: Qt.Key_Tab, para: "campoNbs" },
                { tag: "NBS → cTribNac", de: "campoNbs", tecla: Qt.Key_Tab, para: "campoCtribnac" },
                { tag: "NBS com texto → limpar", de: "campoNbs", texto: "1150", tecla: Qt.Key_Tab, para: "botaoLimpar" },
                { tag: "cTribNac → valor", de: "campoCtribnac", tecla: Qt.Key_Tab, para: "campoValor" },
                { tag: "valor → salvar", de: "campoValor", tecla: Qt.Key_Tab, para: "salvarServico" },
                { tag: "salvar → voltar", de: "salvarServico", tecla: Qt.Key_Tab, para: "voltar" },
                { tag: "NBS ← descrição", de: "campoNbs", tecla: Qt.Key_Backtab, para: "campoDescricao" },
                { tag: "voltar ← salvar", de: "voltar", tecla: Qt.Key_Backtab, para: "salvarServico" }
            ]
        }
        function test_serviceFormTabOrder(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/servicos"))
            verify(Shell.navegador.push("/servicos/form"))
            const pagina = paginaAtual(raiz, "paginaServicoForm")
            if (dados.texto)
                findChild(pagina, dados.de).text = dados.texto
            alvo(pagina, dados.de).forceActiveFocus(Qt.TabFocusReason)
            keyClick(dados.tecla)
            compare(Teclado.descrever(janela.Window.window.activeFocusItem), dados.para)
        }

        // Enter in a field saves the form (here refused, with the messages); with a suggestion
        // highlighted it chooses the suggestion instead.
        function test_enterSavesTheServiceFormUnlessASuggestionIsChosen() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/servicos"))
            verify(Shell.navegador.push("/servicos/form"))
            const pagina = paginaAtual(raiz, "paginaServicoForm")
            tryVerify(function () { return pagina.controlador.tabelasCarregadas }, 5000)
            const nbs = findChild(pagina, "campoNbs")
            nbs.campo.forceActiveFocus(Qt.TabFocusReason)
            keyClick("1")
            keyClick("1")
            tryVerify(function () { return nbs.sugestoesAbertas && nbs.listaSugestoes.count > 0 }, 3000)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return /^\d{9}$/.test(nbs.text) }, 3000)
            compare(findChild(pagina, "campoDescricao").erro, "")

            keyClick(Qt.Key_Return)
            tryCompare(findChild(pagina, "campoDescricao"), "erro", "Descrição é obrigatório", 3000)
        }
    }
}
