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

        // --- Removal: the keyboard goes back to the list --------------------------------------

        function idDaLinha(controlador, modelo, linha) {
            return modelo.data(modelo.index(linha, 0), Qt.UserRole + 1)
        }

        // The list page `rota` holding exactly the entries `titulos`, in that order (the
        // services as the catalogue sorts them by description, the customers by name).
        function catalogoCom(raiz, c, titulos) {
            verify(Shell.navegador.substituirTudo(c.rota))
            let pagina = paginaAtual(raiz, c.pagina)
            tryCompare(pagina.controlador, "carregando", false, 5000)
            const modelo = pagina.controlador[c.modelo]
            const antigos = []
            for (let i = 0; i < modelo.rowCount(); ++i)
                antigos.push(idDaLinha(pagina.controlador, modelo, i))
            let pendentes = antigos.length
            for (const id of antigos)
                pagina.controlador.remover(id, function (contagem) { --pendentes })
            tryCompare(pagina.controlador, "quantidade", 0, 5000)
            tryVerify(function () { return pendentes === 0 }, 5000)
            for (let i = 0; i < titulos.length; ++i) {
                verify(Shell.navegador.push(c.rota + "/form"))
                const form = paginaAtual(raiz, c.formulario)
                tryCompare(form.controlador, "carregando", false, 5000)
                c.preencher(form.controlador, titulos[i], i)
                form.controlador.salvar()
                pagina = paginaAtual(raiz, c.pagina)
                tryCompare(pagina.controlador, "quantidade", i + 1, 5000)
            }
            tryCompare(pagina.controlador, "carregando", false, 5000)
            return pagina
        }

        readonly property var servicos: ({
            rota: "/servicos", pagina: "paginaServicos", formulario: "paginaServicoForm", modelo: "servicos",
            lista: "listaServicos", linha: "servico_",
            preencher: function (form, titulo, i) {
                form.definirCampo("descricao", titulo)
                form.definirCampo("codigoNbs", "115011000")
                form.definirCampo("codigoTributacaoNacionalIss", "999999")
            }
        })
        readonly property var tomadores: ({
            rota: "/tomadores", pagina: "paginaTomadores", formulario: "paginaTomadorForm", modelo: "tomadores",
            lista: "listaTomadores", linha: "tomador_",
            preencher: function (form, titulo, i) {
                form.onDocumentoChanged(["31415926590", "27182818205", "16180339805"][i])
                const campos = { "nomeRazaoSocial": titulo, "logradouro": "Rua Augusta", "numero": "10",
                                 "bairro": "Centro", "codigoMunicipioIbge": "3550308", "uf": "SP",
                                 "cep": "01305000" }
                for (const chave in campos)
                    form.definirCampo(chave, campos[chave])
            }
        })

        // Starting from a row of the focused list, by its menu ("Remover") or by Delete, then
        // answering the question: the focus is back on the list, on the row that took the
        // removed row's place (the previous one after the last; the same one when cancelled),
        // or on the empty list's action once nothing is left.
        function test_removalGivesTheFocusBackToTheList_data() {
            const tres = ["Alfa", "Beta", "Gama"]
            return [
                { tag: "serviço do meio pelo menu", c: servicos, titulos: tres, linha: 1, via: "menu",
                  confirmar: true, atual: "Gama", indice: 1 },
                { tag: "último serviço pelo menu", c: servicos, titulos: tres, linha: 2, via: "menu",
                  confirmar: true, atual: "Beta", indice: 1 },
                { tag: "primeiro serviço por Delete", c: servicos, titulos: tres, linha: 0, via: "delete",
                  confirmar: true, atual: "Beta", indice: 0 },
                { tag: "remoção cancelada pelo menu", c: servicos, titulos: tres, linha: 1, via: "menu",
                  confirmar: false, atual: "Beta", indice: 1 },
                { tag: "único serviço pelo menu", c: servicos, titulos: ["Alfa"], linha: 0, via: "menu",
                  confirmar: true, vazio: true },
                { tag: "tomador do meio pelo menu", c: tomadores, titulos: tres, linha: 1, via: "menu",
                  confirmar: true, atual: "Gama", indice: 1 }
            ]
        }
        function test_removalGivesTheFocusBackToTheList(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            const pagina = catalogoCom(raiz, dados.c, dados.titulos)
            const vista = findChild(pagina, dados.c.lista)
            const lista = findChild(vista, "linhas")
            const modelo = pagina.controlador[dados.c.modelo]
            const alvo = idDaLinha(pagina.controlador, modelo, dados.linha)
            let linha = null
            tryVerify(function () {
                linha = findChild(lista, dados.c.linha + alvo)
                return linha !== null && linha.titulo === dados.titulos[dados.linha]
            }, 3000)
            lista.forceActiveFocus(Qt.TabFocusReason)
            lista.currentIndex = dados.linha

            if (dados.via === "menu") {
                mouseClick(findChild(linha, "acoes"))
                let remover = null
                tryVerify(function () {
                    remover = findChild(janela.parent, "remover")
                    return remover !== null && remover.visible && remover.width > 0
                }, 3000)
                mouseClick(remover)
            } else {
                keyClick(Qt.Key_Delete)
            }
            let botao = null
            const nomeBotao = dados.confirmar ? "botaoConfirmar" : "botaoCancelar"
            tryVerify(function () {
                botao = findChild(janela.parent, nomeBotao)
                return botao !== null && botao.visible && botao.enabled && botao.width > 0
                       && botao.parent !== null
            }, 3000)
            // The question starts on "Cancelar": Enter cancels; Tab then Enter confirms.
            tryVerify(function () { return janela.Window.window.activeFocusItem
                                           && Teclado.descrever(janela.Window.window.activeFocusItem)
                                              === "botaoCancelar" }, 3000)
            if (dados.confirmar)
                keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            const restantes = dados.titulos.length - (dados.confirmar ? 1 : 0)
            tryCompare(pagina.controlador, "quantidade", restantes, 5000)
            const janelaQt = janela.Window.window
            if (dados.vazio) {
                tryVerify(function () { return Teclado.descrever(janelaQt.activeFocusItem) === "acaoVazio" }, 3000,
                          "foco em " + Teclado.descrever(janelaQt.activeFocusItem))
                return
            }
            tryVerify(function () {
                return lista.activeFocus && lista.currentItem !== null && lista.currentItem.titulo === dados.atual
            }, 3000, "foco em " + Teclado.descrever(janelaQt.activeFocusItem) + ", linha " + lista.currentIndex)
            compare(lista.currentIndex, dados.indice)
            // It stays there once every dialog is gone, and shows.
            wait(400)
            verify(lista.activeFocus, "foco em " + Teclado.descrever(janelaQt.activeFocusItem))
            compare(lista.currentItem.titulo, dados.atual)
            verify(lista.currentItem.atualNoTeclado)
        }

        // --- A refused save: the keyboard goes to the first field in error --------------------

        // From the save button, a save the validation refuses puts the focus in the first field
        // in error in the order shown (not the order of the messages' keys), scrolled into the
        // window.
        function test_refusedSaveFocusesTheFirstFieldInError_data() {
            return [
                { tag: "empresa sem município", rota: "/configuracao", argumentos: { "novaEmpresa": true },
                  pagina: "paginaConfiguracao", lista: "listaConfiguracao", salvar: "salvarEmpresa", primeiro: "campoCodigoIbge",
                  campos: { "campoCnpj": "31415926000171", "campoRazaoSocial": "Beta Servicos" } },
                { tag: "empresa sem CNPJ", rota: "/configuracao", argumentos: { "novaEmpresa": true },
                  pagina: "paginaConfiguracao", lista: "listaConfiguracao", salvar: "salvarEmpresa", primeiro: "campoCnpj", campos: {} },
                { tag: "empresa sem opção do Simples", rota: "/configuracao", argumentos: { "novaEmpresa": true },
                  pagina: "paginaConfiguracao", lista: "listaConfiguracao", salvar: "salvarEmpresa", primeiro: "opcaoSimples_1",
                  campos: { "campoCnpj": "31415926000171", "campoRazaoSocial": "Beta Servicos",
                            "campoCodigoIbge": "3550308", "campoEmail": "beta@servicos.example" } },
                { tag: "tomador só com documento", rota: "/tomadores/form", pagina: "paginaTomadorForm", lista: "formularioTomador",
                  salvar: "salvarTomador", primeiro: "campoNome", campos: { "campoDocumento": "52998224725" } },
                { tag: "tomador vazio", rota: "/tomadores/form", pagina: "paginaTomadorForm", lista: "formularioTomador",
                  salvar: "salvarTomador", primeiro: "campoDocumento", campos: {} },
                { tag: "serviço vazio", rota: "/servicos/form", pagina: "paginaServicoForm", lista: "formularioServico",
                  salvar: "salvarServico", primeiro: "campoDescricao", campos: {} },
                { tag: "serviço só com descrição", rota: "/servicos/form", pagina: "paginaServicoForm", lista: "formularioServico",
                  salvar: "salvarServico", primeiro: "campoNbs", campos: { "campoDescricao": "Consultoria" } }
            ]
        }
        function test_refusedSaveFocusesTheFirstFieldInError(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo(dados.rota, dados.argumentos || {}))
            const pagina = paginaAtual(raiz, dados.pagina)
            if (pagina.controlador.tabelasCarregadas !== undefined)
                tryVerify(function () { return pagina.controlador.tabelasCarregadas }, 5000)
            tryVerify(function () { return !pagina.controlador.carregando }, 5000)
            wait(100)
            // The new company's form keeps what an earlier case typed: it starts empty here.
            if (pagina.controlador.copiarCampos !== undefined) {
                pagina.controlador.copiarCampos({ "cnpj": "", "razaoSocial": "", "inscricaoMunicipal": "",
                                                  "codigoMunicipioIbge": "", "pTotTribSn": "", "email": "",
                                                  "telefone": "", "serieDps": "1", "ultimaNfseEmitida": "" })
                pagina.controlador.opcaoSimplesNacional = 0
            }
            for (const nome in dados.campos) {
                const campo = findChild(pagina, nome).campo
                campo.forceActiveFocus(Qt.TabFocusReason)
                for (const letra of dados.campos[nome])
                    keyClick(letra)
            }
            const janelaQt = janela.Window.window
            findChild(pagina, dados.salvar).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(function () { return Teclado.descrever(janelaQt.activeFocusItem) === dados.primeiro }, 3000,
                      "foco em " + Teclado.descrever(janelaQt.activeFocusItem))
            // The field and its message show, scrolled inside the page's list.
            const campo = findChild(pagina, dados.primeiro.indexOf("opcaoSimples_") === 0 ? "campoOpcaoSimples"
                                                                                      : dados.primeiro)
            const lista = findChild(pagina, dados.lista)
            tryVerify(function () {
                const y = campo.mapToItem(lista, 0, 0).y
                return y >= 0 && y + campo.height <= lista.height
            }, 3000, "fora da vista: " + campo.mapToItem(lista, 0, 0).y + " + " + campo.height + " > " + lista.height)
            compare(Teclado.falha(janelaQt.activeFocusItem, janelaQt), "")
        }

        // --- The Simples Nacional options: one Tab stop ----------------------------------------

        function formularioEmpresa(raiz, opcao) {
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const pagina = paginaAtual(raiz, "paginaConfiguracao")
            tryVerify(function () { return findChild(pagina, "opcaoSimples_3") !== null }, 3000)
            if (opcao !== undefined)
                pagina.controlador.opcaoSimplesNacional = opcao
            wait(100)
            return pagina
        }

        // Tab and Shift+Tab enter the group on the chosen option (the first while none is) and
        // leave it at the next stop; the three options are one stop.
        function test_simplesOptionsAreOneTabStop_data() {
            return [
                { tag: "Tab, nenhuma escolhida", opcao: 0, de: "campoCodigoIbge", tecla: Qt.Key_Tab,
                  paradas: ["opcaoSimples_1", "escolhaRegime"] },
                { tag: "Tab, MEI escolhida", opcao: 2, de: "campoCodigoIbge", tecla: Qt.Key_Tab,
                  paradas: ["opcaoSimples_2", "escolhaRegime"] },
                { tag: "Shift+Tab, ME/EPP escolhida", opcao: 3, de: "escolhaRegime", tecla: Qt.Key_Backtab,
                  paradas: ["opcaoSimples_3", "campoCodigoIbge"] },
                { tag: "Shift+Tab, nenhuma escolhida", opcao: 0, de: "escolhaRegime", tecla: Qt.Key_Backtab,
                  paradas: ["opcaoSimples_1", "campoCodigoIbge"] }
            ]
        }
        function test_simplesOptionsAreOneTabStop(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            const pagina = formularioEmpresa(raiz, dados.opcao)
            alvo(pagina, dados.de).forceActiveFocus(Qt.TabFocusReason)
            const janelaQt = janela.Window.window
            const visitadas = []
            for (let i = 0; i < dados.paradas.length; ++i) {
                keyClick(dados.tecla)
                visitadas.push(Teclado.descrever(janelaQt.activeFocusItem))
            }
            compare(visitadas, dados.paradas)
        }

        // The arrows move round the group and choose the option they land on, which shows the
        // focus; the option chosen is the controller's.
        function test_arrowsMoveAndChooseInTheSimplesOptions_data() {
            return [
                { tag: "baixo", opcao: 1, tecla: Qt.Key_Down, destino: 2 },
                { tag: "direita", opcao: 2, tecla: Qt.Key_Right, destino: 3 },
                { tag: "baixo na última volta à primeira", opcao: 3, tecla: Qt.Key_Down, destino: 1 },
                { tag: "cima", opcao: 3, tecla: Qt.Key_Up, destino: 2 },
                { tag: "esquerda na primeira vai à última", opcao: 1, tecla: Qt.Key_Left, destino: 3 }
            ]
        }
        function test_arrowsMoveAndChooseInTheSimplesOptions(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            const pagina = formularioEmpresa(raiz, dados.opcao)
            alvo(pagina, "campoCodigoIbge").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            const janelaQt = janela.Window.window
            compare(Teclado.descrever(janelaQt.activeFocusItem), "opcaoSimples_" + dados.opcao)
            keyClick(dados.tecla)
            const destino = findChild(pagina, "opcaoSimples_" + dados.destino)
            compare(Teclado.descrever(janelaQt.activeFocusItem), "opcaoSimples_" + dados.destino)
            compare(pagina.controlador.opcaoSimplesNacional, dados.destino)
            verify(destino.checked)
            compare(Teclado.falha(destino, janelaQt), "")
            // The next Tab leaves the group from the new choice.
            keyClick(Qt.Key_Tab)
            compare(Teclado.descrever(janelaQt.activeFocusItem), "escolhaRegime")
        }
    }
}
