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
        id: botaoComponente
        AppButton {
            rotulo: "Abrir"
        }
    }
    Component {
        id: seletorDataComponente
        SeletorData {}
    }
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
                { tag: "exportação", rota: "/exportacao", pagina: "paginaExportacao", modo: 1 },
                { tag: "exportação por intervalo", rota: "/exportacao", pagina: "paginaExportacao", modo: 2 }
            ]
        }
        function test_everyStopShowsTheFocus(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo(dados.rota))
            const pagina = paginaAtual(raiz, dados.pagina)
            if (dados.modo !== undefined)
                pagina.controlador.modo = dados.modo
            if (pagina.controlador && pagina.controlador.tabelasCarregadas !== undefined)
                tryVerify(function () { return pagina.controlador.tabelasCarregadas }, 5000)
            verify(Dominio.aguardarRespostas())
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
        // reaches the next one (with text in the NBS field too: its clear button is no Tab stop,
        // or typing there fell through into the field's text).
        function test_serviceFormTabOrder_data() {
            return [
                { tag: "voltar → descrição", de: "voltar", tecla: Qt.Key_Tab, para: "campoDescricao" },
                { tag: "descrição → NBS", de: "campoDescricao", tecla: Qt.Key_Tab, para: "campoNbs" },
                { tag: "NBS → cTribNac", de: "campoNbs", tecla: Qt.Key_Tab, para: "campoCtribnac" },
                { tag: "NBS com texto → cTribNac", de: "campoNbs", texto: "1150", tecla: Qt.Key_Tab, para: "campoCtribnac" },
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
            // The code fields show once the official tables are read.
            tryVerify(function () { return pagina.controlador.tabelasCarregadas }, 5000)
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

        function dentroDe(item, popup) {
            for (let p = item; p; p = p.parent) {
                if (p === popup.contentItem.parent)
                    return true
            }
            return false
        }

        // Each dialog starts with the focus inside, keeps Tab among its own controls (each
        // with its ring) and closes on Escape, answering as "Cancelar" does.
        function test_dialogsKeepTheFocusAndCloseOnEscape_data() {
            const campos = [
                { "rotulo": "CNPJ", "valorAtual": "11222333000181", "valorXml": "12345678000195", "divergente": true },
                { "rotulo": "E-mail", "valorAtual": "a@b.example", "valorXml": "c@d.example", "divergente": true }
            ]
            return [
                { tag: "confirmação", primeiro: "botaoCancelar", visita: ["botaoConfirmar"], resposta: false,
                  abrir: function (respostas) {
                      return AppConfirmDialog.show(janela, "Excluir empresa?", "Mensagem", "Excluir", true, "",
                                                   function (sim) { respostas.push(sim) })
                  } },
                { tag: "comparativo", primeiro: "segmento_Aceitar novo", resposta: null,
                  visita: ["segmento_Manter atual", "botaoCancelarComparativo", "botaoConfirmarComparativo"],
                  abrir: function (respostas) {
                      return ComparativoXmlDialog.show(janela, campos, function (aceitos) { respostas.push(aceitos) })
                  } },
                { tag: "data", primeiro: "gradeDias", visita: ["mesAnterior", "cancelarData"], resposta: undefined,
                  abrir: function (respostas) {
                      const seletor = createTemporaryObject(seletorDataComponente, janela)
                      seletor.abrir("2025-01-20")
                      return seletor
                  } }
            ]
        }
        function test_dialogsKeepTheFocusAndCloseOnEscape(dados) {
            // The control that opened it, which has the focus back once it closes.
            const abridor = createTemporaryObject(botaoComponente, janela)
            abridor.forceActiveFocus(Qt.TabFocusReason)
            const respostas = []
            const dialogo = dados.abrir(respostas)
            tryCompare(dialogo, "opened", true, 3000)
            const janelaQt = janela.Window.window
            tryVerify(function () { return Teclado.descrever(janelaQt.activeFocusItem) === dados.primeiro }, 3000,
                      "começa em " + Teclado.descrever(janelaQt.activeFocusItem))
            const paradas = Teclado.cadeia(this, janelaQt, 30)
            const nomes = Teclado.nomes(paradas)
            for (const nome of dados.visita)
                verify(nomes.indexOf(nome) >= 0, nome + " fora de " + nomes.join(", "))
            for (const parada of paradas)
                verify(dentroDe(parada.item, dialogo), parada.nome + " fora do diálogo")
            compare(Teclado.falhas(paradas).join("; "), "")
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !dialogo || !dialogo.visible }, 3000)
            tryVerify(function () { return abridor.activeFocus && abridor.visualFocus }, 3000, "o foco não voltou")
            if (dados.resposta !== undefined)
                compare(respostas, [dados.resposta])
        }

        // The company sheet: opened from the selector by Enter, it starts on the list; Escape
        // closes it and the selector has the focus again.
        function test_companySheetByKeyboard() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/servicos"))
            paginaAtual(raiz, "paginaServicos")
            const faixa = findChild(raiz, "faixaSeletor")
            faixa.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const folha = findChild(raiz, "faixaSeletor").parent.folha
            tryCompare(folha, "opened", true, 3000)
            const janelaQt = janela.Window.window
            const listaEmpresas = findChild(folha.contentItem, "listaEmpresas")
            tryVerify(function () { return listaEmpresas.activeFocus }, 3000)
            const paradas = Teclado.cadeia(this, janelaQt, 30)
            verify(Teclado.nomes(paradas).indexOf("cadastrarNovaEmpresa") >= 0, Teclado.nomes(paradas).join(", "))
            for (const parada of paradas)
                verify(dentroDe(parada.item, folha), parada.nome + " fora da folha")
            compare(Teclado.falhas(paradas).join("; "), "")
            keyClick(Qt.Key_Escape)
            tryCompare(folha, "visible", false, 3000)
            tryVerify(function () { return faixa.activeFocus }, 3000, "o foco não voltou ao seletor")
        }
    }
}
