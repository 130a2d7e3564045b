import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The date picker: Brazilian names, the month grid from Sunday, today marked, navigation
// within the range and choosing a day.
Item {
    id: janela
    width: 390
    height: 844

    Component {
        id: seletorComponente
        SeletorData {
            titulo: "Data inicial"
        }
    }

    TestCase {
        name: "SeletorData"
        when: windowShown

        function abrir(iso) {
            const seletor = createTemporaryObject(seletorComponente, janela)
            seletor.calendario.hoje = "2025-03-12"
            seletor.abrir(iso)
            tryCompare(seletor, "opened", true, 3000)
            return seletor
        }

        function celula(seletor, iso) {
            return findChild(seletor.contentItem, "dia_" + iso)
        }

        function test_brazilianNamesAndTheGridOfTheMonth() {
            const seletor = abrir("")
            // Today's month when nothing is chosen; no day chosen yet.
            compare(findChild(seletor.contentItem, "tituloMes").text, "Março de 2025")
            compare(seletor.calendario.diasSemana, ["Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb"])
            compare(findChild(seletor.contentItem, "dataSelecionada").text, "dd/mm/aaaa")
            compare(findChild(seletor.contentItem, "confirmarData").enabled, false)
            // 1 March 2025 is a Saturday: the seventh cell of the first week.
            const diasDoMes = findChild(seletor.contentItem, "diasDoMes")
            compare(diasDoMes.count, 42)
            compare(diasDoMes.itemAt(6).iso, "2025-03-01")
            compare(diasDoMes.itemAt(5).doMes, false)
            compare(diasDoMes.itemAt(5).opacity, 0)
            compare(celula(seletor, "2025-03-12").hoje, true)
            compare(celula(seletor, "2025-03-13").hoje, false)
        }

        function test_navigatingAndChoosingADay() {
            const seletor = abrir("2025-01-20")
            let escolhidas = []
            seletor.escolhida.connect(function (iso) { escolhidas.push(iso) })
            compare(findChild(seletor.contentItem, "tituloMes").text, "Janeiro de 2025")
            compare(findChild(seletor.contentItem, "dataSelecionada").text, "20/01/2025")
            compare(celula(seletor, "2025-01-20").selecionado, true)

            mouseClick(findChild(seletor.contentItem, "mesAnterior"))
            tryCompare(findChild(seletor.contentItem, "tituloMes"), "text", "Dezembro de 2024")
            mouseClick(findChild(seletor.contentItem, "proximoMes"))
            mouseClick(findChild(seletor.contentItem, "proximoMes"))
            tryCompare(findChild(seletor.contentItem, "tituloMes"), "text", "Fevereiro de 2025")

            mouseClick(celula(seletor, "2025-02-28"))
            compare(findChild(seletor.contentItem, "dataSelecionada").text, "28/02/2025")
            compare(celula(seletor, "2025-02-28").selecionado, true)
            mouseClick(findChild(seletor.contentItem, "confirmarData"))
            compare(escolhidas, ["2025-02-28"])
            tryCompare(seletor, "visible", false, 3000)
        }

        function test_theRangeStopsNavigationAndCancelChoosesNothing() {
            const seletor = abrir("2000-01-15")
            let escolhidas = []
            seletor.escolhida.connect(function (iso) { escolhidas.push(iso) })
            compare(findChild(seletor.contentItem, "tituloMes").text, "Janeiro de 2000")
            compare(findChild(seletor.contentItem, "mesAnterior").enabled, false)
            // A day outside the range cannot be chosen.
            seletor.calendario.selecionada = "1999-12-31"
            compare(seletor.calendario.selecionada, "2000-01-15")
            mouseClick(findChild(seletor.contentItem, "cancelarData"))
            tryCompare(seletor, "visible", false, 3000)
            compare(escolhidas, [])

            // The last month allowed is January of next year.
            const fim = abrir((new Date().getFullYear() + 1) + "-01-01")
            compare(findChild(fim.contentItem, "proximoMes").enabled, false)
            compare(celula(fim, (new Date().getFullYear() + 1) + "-01-02").enabled, false)
        }

        // The keyboard: the days take the focus on opening; the arrows move the chosen day
        // (across months, within the range), Enter confirms and Escape chooses nothing.
        function test_choosingByKeyboard_data() {
            return [
                { tag: "Right", aberta: "2025-01-20", teclas: [Qt.Key_Right], dia: "2025-01-21", mes: "Janeiro de 2025" },
                { tag: "Down a week", aberta: "2025-01-20", teclas: [Qt.Key_Down], dia: "2025-01-27", mes: "Janeiro de 2025" },
                { tag: "Up into the month before", aberta: "2025-01-06", teclas: [Qt.Key_Up], dia: "2024-12-30", mes: "Dezembro de 2024" },
                { tag: "Left stops at the range's start", aberta: "2000-01-02", teclas: [Qt.Key_Left, Qt.Key_Left, Qt.Key_Up],
                  dia: "2000-01-01", mes: "Janeiro de 2000" },
                { tag: "first arrow with none chosen picks today", aberta: "", teclas: [Qt.Key_Left], dia: "2025-03-12", mes: "Março de 2025" }
            ]
        }
        function test_choosingByKeyboard(dados) {
            const seletor = abrir(dados.aberta)
            let escolhidas = []
            seletor.escolhida.connect(function (iso) { escolhidas.push(iso) })
            const grade = findChild(seletor.contentItem, "gradeDias")
            tryVerify(function () { return grade.activeFocus }, 3000)
            for (const tecla of dados.teclas)
                keyClick(tecla)
            compare(seletor.calendario.selecionada, dados.dia)
            compare(findChild(seletor.contentItem, "tituloMes").text, dados.mes)
            // The chosen day carries the focus ring.
            const anel = findChild(celula(seletor, dados.dia), "anelFoco")
            verify(anel.visible)
            keyClick(Qt.Key_Return)
            compare(escolhidas, [dados.dia])
            tryCompare(seletor, "visible", false, 3000)
        }

        function test_escapeChoosesNothing() {
            const seletor = abrir("2025-01-20")
            let escolhidas = []
            seletor.escolhida.connect(function (iso) { escolhidas.push(iso) })
            tryVerify(function () { return findChild(seletor.contentItem, "gradeDias").activeFocus }, 3000)
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Escape)
            tryCompare(seletor, "visible", false, 3000)
            compare(escolhidas, [])
        }
    }
}
