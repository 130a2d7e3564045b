import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The issuing page inside the root view, on the test shell's fresh documents folder (no
// company): the form, its validators on submit and the error area.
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
        name: "EmissaoPage"
        when: windowShown

        function pagina(raiz) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () { return pilha.currentItem !== null && !pilha.busy }, 3000)
            tryVerify(function () { return findChild(pilha.currentItem, "formEmissao") !== null }, 3000)
            return findChild(pilha.currentItem, "paginaEmissao")
        }

        function clicar(item, nome) {
            const form = findChild(item, "formEmissao")
            const alvo = findChild(item, nome)
            const y = alvo.mapToItem(form.contentItem, 0, 0).y
            form.contentY = Math.max(0, Math.min(y - 100, form.contentHeight - form.height))
            // The click goes to the target's centre: wait until the view shows it.
            tryVerify(function () {
                const c = alvo.mapToItem(form, alvo.width / 2, alvo.height / 2)
                return c.y >= 0 && c.y <= form.height
            }, 3000)
            mouseClick(alvo)
        }

        function test_formValidatesOnSubmitThenShowsTheLadderMessage() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/emissao"))
            const item = pagina(raiz)
            const controlador = item.controlador
            compare(findChild(item, "semServicos").visible, true)
            // No code field to fill by hand: the text sends the user to the catalogue.
            compare(findChild(item, "semServicos").text,
                    "Nenhum serviço cadastrado. Os códigos da nota vêm de um serviço: cadastre o primeiro em Serviços.")
            compare(findChild(item, "reterIss").visible, false)

            // Empty value and description: their messages, nothing issued.
            clicar(item, "emitirNfse")
            compare(findChild(item, "campoValor").erro, "Valor deve ser maior que zero")
            compare(findChild(item, "campoDescricao").erro, "Descrição do serviço é obrigatório")
            compare(controlador.erro, "")

            // The money mask: typed digits are centavos.
            const valor = findChild(item, "campoValor")
            valor.campo.forceActiveFocus()
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_3)
            compare(valor.text, "1,23")
            compare(controlador.valorCentavos, 123)
            findChild(item, "campoDescricao").campo.forceActiveFocus()
            keyClick(Qt.Key_A)
            compare(controlador.descricao, "a")

            // Observations: leaving the field applies the API's text rule.
            const obs = findChild(item, "campoObservacoes")
            obs.forceActiveFocus()
            obs.text = "  Pedido \u201C12\u201D "
            findChild(item, "campoDescricao").campo.forceActiveFocus()
            compare(obs.text, "Pedido \"12\"")

            clicar(item, "emitirNfse")
            tryCompare(controlador, "emitindo", false, 3000)
            compare(controlador.erro, "Selecione um tomador.")
            compare(findChild(item, "erroEmissao").visible, true)
            verify(controlador.alteracoesPendentes)
        }
    }
}
