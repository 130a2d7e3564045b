import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui
import "../qml/teclado.js" as Teclado

// The notes list and the note detail inside the root view, over one seeded note of each
// status (ids 1 to 6, status 0 to 5, the newest last).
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
        name: "PaginasNotas"
        when: windowShown

        function topo(raiz, nome) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () {
                return pilha.currentItem !== null && !pilha.busy && findChild(pilha.currentItem, nome) !== null
            }, 5000)
            return findChild(pilha.currentItem, nome)
        }

        function lista(raiz) {
            const pagina = topo(raiz, "paginaNotas")
            tryCompare(pagina.controlador, "carregando", false, 5000)
            return pagina
        }

        function linhas(pagina) {
            return pagina.controlador.notas.quantidade
        }

        function test_listSearchAndEmptyState() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            const pagina = lista(raiz)
            // Five or six notes: the deletion test may have removed the draft.
            tryVerify(function () { return pagina.controlador.notas.quantidade >= 5 }, 5000)
            const todas = pagina.controlador.notas.quantidade
            const primeira = findChild(pagina, "nota_6")
            verify(primeira !== null)
            compare(primeira.statusLabel, "Substituída")
            compare(findChild(pagina, "nota_3").statusCor, "#1B5E3A")

            // Typing searches after the pause: the competência 2025-03 has notes 3 and 4.
            const campo = findChild(pagina, "campoBusca")
            mouseClick(campo)
            keyClick(Qt.Key_2); keyClick(Qt.Key_0); keyClick(Qt.Key_2); keyClick(Qt.Key_5)
            keyClick(Qt.Key_Minus); keyClick(Qt.Key_0); keyClick(Qt.Key_3)
            compare(pagina.controlador.filtro, "")
            tryCompare(pagina.controlador, "filtro", "2025-03", 2000)
            tryCompare(pagina.controlador.notas, "quantidade", 2, 3000)
            const limpar = findChild(pagina, "limparBusca")
            verify(limpar.visible)

            // Clearing brings every note back and keeps the focus in the field.
            mouseClick(limpar)
            compare(campo.text, "")
            verify(campo.activeFocus)
            tryCompare(pagina.controlador.notas, "quantidade", todas, 3000)

            // A name without notes: Enter searches at once; the empty state clears it.
            keyClick(Qt.Key_Z); keyClick(Qt.Key_E); keyClick(Qt.Key_T); keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            tryCompare(pagina.controlador.notas, "quantidade", 0, 3000)
            tryCompare(pagina.controlador, "carregando", false, 3000)
            compare(pagina.controlador.tituloVazio, "Nenhuma nota para \"zeta\"")
            const vazio = findChild(pagina, "listaNotas")
            let botao = null
            tryVerify(function () {
                botao = findChild(vazio, "acaoVazio")
                return botao !== null && botao.visible
            }, 3000)
            mouseClick(botao)
            compare(campo.text, "")
            tryCompare(pagina.controlador.notas, "quantidade", todas, 3000)
        }

        function test_rowOpensTheDetailAndBackReloads() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            const pagina = lista(raiz)
            tryVerify(function () { return pagina.controlador.notas.quantidade >= 5 }, 5000)
            let linha = null
            tryVerify(function () {
                linha = findChild(pagina, "nota_6")
                return linha !== null && linha.visible && linha.height > 0
            }, 3000)
            waitForRendering(pagina)
            mouseClick(linha)
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            compare(Shell.navegador.caminhoAtual, "/notas/6")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            compare(findChild(detalhe, "statusNota").text, "Substituída")
            // Nothing to act on but its files, which stay downloadable.
            verify(!findChild(detalhe, "semAcoes").visible)
            verify(findChild(detalhe, "baixarPdf").visible)
            verify(!findChild(detalhe, "cancelarNota").visible)
            mouseClick(findChild(detalhe, "voltar"))
            lista(raiz)
            compare(Shell.navegador.caminhoAtual, "/notas")
        }

        // A cancelled or substituted note is still filed by the provider: its DANFSe and XML
        // stay downloadable (the seeded note of status N has the id N + 1).
        function test_filesOfAnIssuedNoteStayDownloadable_data() {
            return [{ tag: "cancelada", rota: "/notas/5" }, { tag: "substituída", rota: "/notas/6" }]
        }
        function test_filesOfAnIssuedNoteStayDownloadable(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            verify(Shell.navegador.push(dados.rota))
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            verify(findChild(detalhe, "baixarPdf").visible)
            verify(findChild(detalhe, "baixarXml").visible)
            verify(!findChild(detalhe, "cancelarNota").visible)
            verify(!findChild(detalhe, "semAcoes").visible)
        }

        function test_cancellationDialogKeepsItsRules() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            verify(Shell.navegador.push("/notas/3"))
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            verify(findChild(detalhe, "baixarPdf").visible)
            verify(findChild(detalhe, "baixarXml").visible)
            verify(findChild(detalhe, "emitirIgual").visible)
            verify(!findChild(detalhe, "editarNota").visible)

            detalhe.abrirCancelamento()
            const dialogo = findChild(detalhe, "dialogoCancelamento")
            tryCompare(dialogo, "opened", true, 3000)
            const campo = findChild(dialogo, "campoMotivo")
            // The reason code starts on "Outros"; the arrows choose another of the three.
            const escolha = findChild(dialogo, "escolhaMotivo")
            compare(escolha.count, 3)
            compare(escolha.displayText, "Outros")
            compare(escolha.currentValue, 9)
            escolha.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(escolha.displayText, "Serviço não Prestado")
            compare(escolha.currentValue, 2)
            keyClick(Qt.Key_Up)
            compare(escolha.displayText, "Erro na Emissão")
            compare(escolha.currentValue, 1)
            // Nothing typed: the dialog stays open and says why.
            mouseClick(findChild(dialogo, "confirmarCancelamento"))
            compare(detalhe.controlador.erro, "Informe o motivo do cancelamento.")
            verify(findChild(dialogo, "erroCancelamento").visible)
            verify(dialogo.opened)
            // Ten characters: refused by the service before anything is sent.
            campo.text = "Valor erro"
            mouseClick(findChild(dialogo, "confirmarCancelamento"))
            tryCompare(detalhe.controlador, "erro", "Motivo muito curto. Informe no mínimo 15 caracteres.", 5000)
            verify(dialogo.opened)
            // At most 255 characters, as counted under the field.
            campo.text = "a".repeat(300)
            compare(campo.text.length, 255)
            compare(findChild(dialogo, "contadorMotivo").text, "255/255")
            // Leaving the field tidies the text.
            campo.text = "  Nota   emitida em “duplicidade”  "
            campo.editingFinished()
            compare(campo.text, "Nota emitida em \"duplicidade\"")
            dialogo.close()
            tryCompare(dialogo, "opened", false, 3000)
        }

        function test_deletingADraftReturnsToTheListWithoutIt() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            let pagina = lista(raiz)
            tryVerify(function () { return pagina.controlador.notas.quantidade >= 5 }, 5000)
            const antes = pagina.controlador.notas.quantidade
            verify(Shell.navegador.push("/notas/1"))
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            verify(findChild(detalhe, "editarNota").visible)
            detalhe.abrirExclusao()
            let confirmar = null
            tryVerify(function () {
                confirmar = findChild(detalhe, "botaoConfirmar") || findChild(raiz, "botaoConfirmar")
                // The buttons take clicks once the dialog is fully open and laid out.
                return confirmar !== null && confirmar.visible && confirmar.enabled && confirmar.width > 0
            }, 3000)
            mouseClick(confirmar)
            pagina = topo(raiz, "paginaNotas")
            tryCompare(pagina.controlador.notas, "quantidade", antes - 1, 5000)
            verify(findChild(pagina, "nota_1") === null)
        }

        // By keyboard alone: Tab visits every control of the list and of the detail, each
        // showing where the focus is, inside the window.
        function test_everyStopShowsTheFocus_data() {
            return [
                { tag: "notas", rota: "", pagina: "paginaNotas", pilha: false },
                { tag: "detalhe", rota: "/notas/3", pagina: "paginaNotaDetalhe", pilha: true }
            ]
        }
        function test_everyStopShowsTheFocus(dados) {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            const notas = lista(raiz)
            tryVerify(function () { return notas.controlador.notas.quantidade >= 5 }, 5000)
            if (dados.pilha)
                verify(Shell.navegador.push(dados.rota))
            const pagina = topo(raiz, dados.pagina)
            if (pagina.controlador.carregando !== undefined)
                tryCompare(pagina.controlador, "carregando", false, 5000)
            verify(Dominio.aguardarRespostas())
            const paradas = Teclado.cadeia(this, janela.Window.window, 150)
            console.log(dados.tag + ": " + Teclado.nomes(paradas).join(" → "))
            compare(Teclado.falhas(paradas).join("; "), "")
        }

        // The cancellation dialog keeps Tab inside, starts on the reason and closes on Escape;
        // Enter on a focused row of the list opens its detail.
        function test_cancellationDialogTrapsTheFocus() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            verify(Shell.navegador.push("/notas/3"))
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            detalhe.abrirCancelamento()
            const dialogo = findChild(detalhe, "dialogoCancelamento")
            tryCompare(dialogo, "opened", true, 3000)
            const campo = findChild(dialogo, "campoMotivo")
            tryVerify(function () { return campo.activeFocus }, 3000)
            const paradas = Teclado.cadeia(this, janela.Window.window, 20)
            console.log("cancelamento: " + Teclado.nomes(paradas).join(" → "))
            const nomes = Teclado.nomes(paradas)
            verify(nomes.indexOf("confirmarCancelamento") >= 0, nomes.join(", "))
            verify(nomes.indexOf("desistirCancelamento") >= 0, nomes.join(", "))
            for (const parada of paradas) {
                const item = parada.item
                let dentro = false
                for (let p = item; p; p = p.parent)
                    dentro = dentro || p === dialogo.contentItem.parent
                verify(dentro, Teclado.descrever(item) + " fora do diálogo")
            }
            compare(Teclado.falhas(paradas).join("; "), "")
            keyClick(Qt.Key_Escape)
            tryCompare(dialogo, "opened", false, 3000)

            // "Voltar" by keyboard closes it too, and nothing is cancelled. A dismiss button that
            // read "Cancelar" inside "Cancelar NFS-e" looked like the action itself.
            detalhe.abrirCancelamento()
            tryCompare(dialogo, "opened", true, 3000)
            tryVerify(function () { return campo.activeFocus }, 3000)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            compare(Teclado.descrever(janela.Window.window.activeFocusItem), "desistirCancelamento")
            compare(findChild(dialogo, "desistirCancelamento").rotulo, "Voltar")
            keyClick(Qt.Key_Return)
            tryCompare(dialogo, "opened", false, 3000)
            compare(detalhe.controlador.cancelando, false)
        }

        // The list is one Tab stop: the arrows move the current row and Enter opens its note.
        function test_keyboardOpensANoteFromTheList() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            const pagina = lista(raiz)
            tryVerify(function () { return pagina.controlador.notas.quantidade >= 5 }, 5000)
            const linhasView = findChild(findChild(pagina, "listaNotas"), "linhas")
            for (let i = 0; i < 20 && !linhasView.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(linhasView.activeFocus, "Tab não chegou à lista")
            compare(linhasView.currentIndex, 0)
            keyClick(Qt.Key_Down)
            compare(linhasView.currentIndex, 1)
            const linha = linhasView.currentItem
            verify(findChild(linha, "anelFoco").visible)
            const id = linha.notaId
            keyClick(Qt.Key_Return)
            const detalhe = topo(raiz, "paginaNotaDetalhe")
            tryCompare(detalhe.controlador, "carregando", false, 5000)
            compare(detalhe.controlador.notaId, id)
        }
    }
}
