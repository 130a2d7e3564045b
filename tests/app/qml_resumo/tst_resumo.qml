import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The summary screen inside the root view over the seeded notes (one per status, 2025-01 to
// 2025-05): a click on a bar opens the notes list searching that competência.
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
        name: "Resumo"
        when: windowShown

        function topo(raiz, nome) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () {
                return pilha.currentItem !== null && !pilha.busy && findChild(pilha.currentItem, nome) !== null
            }, 5000)
            return findChild(pilha.currentItem, nome)
        }

        function test_barOpensTheNotesOfItsCompetencia() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            topo(raiz, "paginaConfiguracao")
            mouseClick(findChild(raiz, "destino_Resumo"))
            const pagina = topo(raiz, "paginaResumo")
            compare(Shell.navegador.caminhoAtual, "/resumo")
            tryVerify(function () { return pagina.controlador.barras.length === 12 }, 5000)

            // Back to May 2025, so that the seeded months are among the bars.
            const atual = pagina.controlador.competencia.split("-")
            const meses = (Number(atual[0]) - 2025) * 12 + Number(atual[1]) - 5
            pagina.controlador.mudarMes(-meses)
            tryCompare(pagina.controlador, "competencia", "2025-05", 5000)
            tryCompare(pagina.controlador, "carregando", false, 5000)
            const barra = findChild(pagina, "barra_2025-03")
            verify(barra !== null)
            compare(barra.Accessible.name, "Março de 2025: R$\u00a01.000,02, 1 nota; ISS retido R$\u00a00,00")
            waitForRendering(pagina)
            mouseClick(barra)

            const lista = topo(raiz, "paginaNotas")
            compare(Shell.navegador.caminhoAtual, "/notas")
            compare(lista.controlador.filtro, "2025-03")
            compare(findChild(lista, "campoBusca").text, "2025-03")
            tryCompare(lista.controlador, "carregando", false, 5000)
            tryCompare(lista.controlador.notas, "quantidade", 2, 5000)
        }
    }
}
