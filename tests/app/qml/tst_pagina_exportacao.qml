import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The export page inside the root view, pushed over the notes list, on the test shell's
// documents folder (with no notes; a company only if an earlier page test saved one).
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
        name: "ExportacaoPage"
        when: windowShown

        function pagina(raiz) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () { return pilha.currentItem !== null && !pilha.busy }, 3000)
            tryVerify(function () { return findChild(pilha.currentItem, "paginaExportacao") !== null }, 3000)
            return findChild(pilha.currentItem, "paginaExportacao")
        }

        function test_filtersExportWithoutCompanyAndTheDatePicker() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/notas"))
            verify(Shell.navegador.push("/exportacao"))
            const item = pagina(raiz)
            const controlador = item.controlador

            // Title bar with the back button, no navigation bar; the empty history.
            compare(item.footer, null)
            compare(findChild(item.header, "voltar").visible, true)
            tryCompare(findChild(item, "historicoVazio"), "visible", true, 3000)

            // Competência: the field starts empty while the current month is the value.
            const campo = findChild(item, "campoCompetencia")
            compare(campo.visible, true)
            compare(campo.text, "")
            verify(controlador.competencia.length === 7)
            campo.campo.forceActiveFocus()
            keyClick("2"); keyClick("0"); keyClick("2"); keyClick("5"); keyClick("-"); keyClick("0"); keyClick("3")
            keyClick("9")  // the column holds 7 characters
            compare(campo.text, "2025-03")
            compare(controlador.competencia, "2025-03")

            // Without a company, or without notes, the export says so in the result card.
            mouseClick(findChild(item, "botaoExportar"))
            tryCompare(controlador, "erro", Shell.empresaAtiva.temEmpresa
                       ? "Nenhuma nota encontrada para os filtros informados."
                       : "Nenhuma empresa cadastrada.", 5000)
            tryCompare(findChild(item, "erroExportacao"), "visible", true, 3000)
            compare(findChild(item, "exportacaoConcluida").visible, false)

            // Intervalo: two empty date fields; the start date chosen in the calendar.
            mouseClick(findChild(findChild(item, "escolhaModo"), "segmento_Intervalo"))
            tryCompare(controlador, "modo", 2)
            compare(campo.visible, false)
            const inicial = findChild(item, "dataInicial")
            compare(inicial.visible, true)
            compare(inicial.text, "")
            const calendario = findChild(inicial, "dataInicial_calendario")
            tryVerify(function () { return calendario.width > 0 && calendario.height > 0 }, 3000)
            // The layouts around the field place it on their next polish.
            for (let p = inicial.parent; p && p !== item; p = p.parent)
                waitForItemPolished(p, 3000)
            mouseClick(calendario)
            const seletor = item.seletor
            tryCompare(seletor, "opened", true, 3000)
            compare(seletor.titulo, "Data inicial")
            const hoje = seletor.calendario.hoje
            mouseClick(findChild(seletor.contentItem, "dia_" + hoje))
            mouseClick(findChild(seletor.contentItem, "confirmarData"))
            tryCompare(seletor, "visible", false, 3000)
            compare(controlador.dataInicio, hoje)
            compare(inicial.text, hoje.substring(8, 10) + "/" + hoje.substring(5, 7) + "/" + hoje.substring(0, 4))

            // Only the start date: refused.
            mouseClick(findChild(item, "botaoExportar"))
            tryCompare(controlador, "erro", "Selecione as datas inicial e final.", 3000)

            // The end date typed as digits: the slashes come by themselves, an impossible day is
            // refused under the field, a valid one becomes the filter's.
            const final_ = findChild(item, "dataFinal")
            final_.campo.forceActiveFocus()
            for (const tecla of "31022025")
                keyClick(tecla)
            compare(final_.text, "31/02/2025")
            compare(final_.erro, "Data inválida: use dd/mm/aaaa.")
            compare(controlador.dataFim, "")
            final_.campo.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const tecla of "15032025")
                keyClick(tecla)
            compare(final_.text, "15/03/2025")
            compare(final_.erro, "")
            compare(controlador.dataFim, "2025-03-15")
        }
    }
}
