import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The customer and service pages inside the root view, driven by mouse and keyboard: the empty
// list, the form's messages, the document mask, saving, the list row, the removal flow, and
// the NBS suggestions with the warning for a code outside the table.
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
        name: "PaginasCatalogo"
        when: windowShown

        function paginaAtual(raiz, nome) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () {
                return pilha.currentItem !== null && !pilha.busy && findChild(pilha.currentItem, nome) !== null
            }, 5000)
            return findChild(pilha.currentItem, nome)
        }

        // The first company, through the configuration page, when the shell has none yet.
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

        function rolarAte(pagina, lista, alvo) {
            const y = alvo.mapToItem(lista.contentItem, 0, 0).y
            lista.contentY = Math.max(0, Math.min(y - 100, lista.contentHeight - lista.height))
            // The click goes to the target's centre: wait until the view shows it.
            tryVerify(function () {
                const c = alvo.mapToItem(lista, alvo.width / 2, alvo.height / 2)
                return c.y >= 0 && c.y <= lista.height
            }, 3000)
        }

        function digitar(pagina, listaNome, campoNome, texto) {
            const campo = findChild(pagina, campoNome)
            if (listaNome !== "")
                rolarAte(pagina, findChild(pagina, listaNome), campo)
            mouseClick(campo.campo)
            for (let i = 0; i < texto.length; ++i)
                keyClick(texto[i])
        }

        function clicar(pagina, listaNome, nome) {
            const alvo = findChild(pagina, nome)
            if (listaNome !== "")
                rolarAte(pagina, findChild(pagina, listaNome), alvo)
            mouseClick(alvo)
        }

        function confirmarDialogo(raiz, rotulo) {
            let botao = null
            tryVerify(function () {
                // Dialogs live in the window's overlay, beside the root view.
                botao = findChild(janela.parent, "botaoConfirmar")
                // The buttons take clicks once the dialog is fully open and laid out.
                return botao !== null && botao.visible && botao.enabled && botao.width > 0
            }, 3000)
            compare(botao.rotulo, rotulo)
            mouseClick(botao)
        }

        function test_tomadores() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/tomadores"))
            let lista = paginaAtual(raiz, "paginaTomadores")
            tryCompare(lista.controlador, "carregando", false, 5000)
            compare(lista.controlador.quantidade, 0)
            // The empty state shows (the list view reads its states by their capitalised names).
            const vista = findChild(lista, "listaTomadores")
            verify(EstadoLista.Vazio !== undefined)
            compare(vista.estado, EstadoLista.Vazio)
            let vazioVisivel = false
            for (let i = 0; i < vista.children.length; ++i)
                vazioVisivel = vazioVisivel || (vista.children[i].visible && vista.children[i].titulo === "Nenhum tomador encontrado")
            verify(vazioVisivel)

            mouseClick(findChild(lista, "adicionarTomador"))
            const form = paginaAtual(raiz, "paginaTomadorForm")
            compare(form.controlador.titulo, "Novo tomador")

            // Saving an empty form shows the messages under the fields and saves nothing.
            clicar(form, "formularioTomador", "salvarTomador")
            compare(findChild(form, "campoDocumento").erro, "CPF é obrigatório")
            compare(findChild(form, "campoNome").erro, "Nome / Razão social é obrigatório")
            compare(findChild(form, "campoIbge").erro, "Código IBGE é obrigatório")

            // The document takes its mask as it is typed; a CPF shows no lookup button.
            digitar(form, "formularioTomador", "campoDocumento", "52998224725")
            compare(findChild(form, "campoDocumento").text, "529.982.247-25")
            compare(findChild(form, "buscarCnpj").visible, false)
            digitar(form, "formularioTomador", "campoNome", "Maria da Silva")
            digitar(form, "formularioTomador", "campoLogradouro", "Rua   Augusta  ")
            digitar(form, "formularioTomador", "campoNumero", "1500")
            // Leaving the street field applies the text rule.
            compare(findChild(form, "campoLogradouro").text, "Rua Augusta")
            digitar(form, "formularioTomador", "campoBairro", "Centro")
            digitar(form, "formularioTomador", "campoIbge", "35503080")
            compare(findChild(form, "campoIbge").text, "3550308")
            digitar(form, "formularioTomador", "campoUf", "SP")
            digitar(form, "formularioTomador", "campoCep", "01305-000")
            compare(form.controlador.alteracoesPendentes, true)
            clicar(form, "formularioTomador", "salvarTomador")

            // Back on the list, which shows the new customer.
            tryCompare(findChild(raiz, "snackbar"), "texto", "Tomador salvo com sucesso.", 5000)
            lista = paginaAtual(raiz, "paginaTomadores")
            tryCompare(lista.controlador, "quantidade", 1, 5000)
            let linha = null
            tryVerify(function () {
                linha = findChild(lista, "tomador_" + lista.controlador.tomadores.data(
                                      lista.controlador.tomadores.index(0, 0), Qt.UserRole + 1))
                return linha !== null
            }, 3000)
            compare(linha.titulo, "Maria da Silva")
            compare(linha.subtitulo, "52998224725")

            // The search waits for the typing to stop, then filters.
            digitar(lista, "", "buscaTomadores", "zzz")
            tryCompare(lista.controlador, "quantidade", 0, 3000)
            compare(lista.controlador.filtro, "zzz")
            findChild(lista, "buscaTomadores").campo.text = ""
            lista.controlador.filtrarDinamico("")
            tryCompare(lista.controlador, "quantidade", 1, 3000)

            // Removal: the menu, the question, and the customer leaves the list.
            tryVerify(function () { return findChild(lista, "acoes") !== null }, 3000)
            mouseClick(findChild(lista, "acoes"))
            let remover = null
            tryVerify(function () {
                remover = findChild(janela.parent, "remover")
                return remover !== null && remover.visible
            }, 3000)
            mouseClick(remover)
            confirmarDialogo(raiz, "Remover")
            tryCompare(lista.controlador, "quantidade", 0, 5000)
        }

        // A complete CNPJ fills its mask's 18 characters: no "Limite de 18 caracteres." under it.
        function test_documentoCompletoNaoAvisaLimite() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/tomadores"))
            const lista = paginaAtual(raiz, "paginaTomadores")
            tryCompare(lista.controlador, "carregando", false, 5000)
            mouseClick(findChild(lista, "adicionarTomador"))
            const form = paginaAtual(raiz, "paginaTomadorForm")
            form.controlador.definirTipoDocumento(2)
            digitar(form, "formularioTomador", "campoDocumento", "11222333000181")
            const documento = findChild(form, "campoDocumento")
            compare(documento.text, "11.222.333/0001-81")
            verify(documento.campo.activeFocus)
            compare(findChild(documento, "ajuda").visible, false)
            compare(documento.erro, "")
        }

        function test_servicos() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/servicos"))
            let lista = paginaAtual(raiz, "paginaServicos")
            tryCompare(lista.controlador, "carregando", false, 5000)
            const antes = lista.controlador.quantidade

            mouseClick(findChild(lista, "adicionarServico"))
            const form = paginaAtual(raiz, "paginaServicoForm")
            compare(form.controlador.titulo, "Novo serviço")
            tryCompare(form.controlador, "tabelasCarregadas", true, 5000)

            clicar(form, "formularioServico", "salvarServico")
            compare(findChild(form, "campoDescricao").erro, "Descrição é obrigatório")
            compare(findChild(form, "campoNbs").erro, "Código NBS é obrigatório")

            // Typing 1150 offers suggestions; choosing one leaves only its code.
            digitar(form, "formularioServico", "campoNbs", "1150")
            const sugestoes = findChild(form, "campoNbs").listaSugestoes
            tryVerify(function () { return sugestoes.count > 0 }, 3000)
            verify(sugestoes.count <= 20)
            findChild(form, "campoNbs").escolher(sugestoes.model[0])
            tryVerify(function () { return /^\d{9}$/.test(findChild(form, "campoNbs").text) }, 3000)
            compare(findChild(form, "avisoNbs").visible, false)

            // A code outside the table warns in amber, and does not block saving.
            digitar(form, "formularioServico", "campoCtribnac", "999999")
            tryCompare(findChild(form, "avisoCtribnac"), "visible", true, 3000)
            digitar(form, "formularioServico", "campoDescricao", "Consultoria em TI")
            digitar(form, "formularioServico", "campoValor", "1250")
            compare(findChild(form, "campoValor").text, "12,50")
            clicar(form, "formularioServico", "salvarServico")

            tryCompare(findChild(raiz, "snackbar"), "texto", "Serviço salvo com sucesso.", 5000)
            lista = paginaAtual(raiz, "paginaServicos")
            tryCompare(lista.controlador, "quantidade", antes + 1, 5000)
        }
    }
}
