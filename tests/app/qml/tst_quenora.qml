import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The root view; runs last (it connects the navigator to its page stack).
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
        name: "Quenora"
        when: windowShown

        function test_opensOnTheConfigurationPageAndShowsTheSaveDialogWhenAsked() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            compare(Shell.navegador.rotaAtual, "/configuracao")
            const pilha = findChild(raiz, "pilha")
            tryCompare(pilha, "depth", 1, 3000)
            compare(Shell.titulo, "Quenora")

            const dialogo = findChild(raiz, "dialogoSalvar")
            Shell.dialogoSalvar.solicitado(7, "Salvar como", "file:///tmp", "file:///tmp/nfse_2026_03_01.pdf",
                                           "PDF (*.pdf)")
            tryCompare(dialogo, "visible", true, 3000)
            compare(dialogo.title, "Salvar como")
            compare(dialogo.nameFilters, ["PDF (*.pdf)"])
            dialogo.reject()
            tryCompare(dialogo, "visible", false, 3000)
        }
    }
}
