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

    Component {
        id: dialogoArquivo
        DialogoArquivo {}
    }

    TestCase {
        name: "Quenora"
        when: windowShown

        // The application's own open dialog: folders and files of the chosen type, one row
        // each with its name over its size and date, Portuguese buttons, the file chosen.
        function test_ownFileDialogListsTheChosenTypeAndReturnsTheFile() {
            const dialogo = createTemporaryObject(dialogoArquivo, janela, {
                "title": "Importar XML da NFS-e",
                "nameFilters": ["XML (*.xml)"],
                "currentFolder": Qt.resolvedUrl("../../fixtures/nfse")
            })
            let escolhido = ""
            dialogo.accepted.connect(function () { escolhido = String(dialogo.selectedFile) })
            dialogo.open()
            tryCompare(dialogo, "opened", true, 3000)
            const lista = findChild(dialogo.contentItem, "listaArquivos")
            tryCompare(lista, "count", 7, 3000)  // the XML fixtures of tests/fixtures/nfse
            const abrir = findChild(dialogo.contentItem, "botaoEscolherArquivo")
            compare(abrir.rotulo, "Abrir")
            compare(abrir.enabled, false)
            compare(findChild(dialogo.contentItem, "botaoCancelarArquivo").rotulo, "Cancelar")
            compare(findChild(dialogo.contentItem, "filtroArquivo").text, "XML (*.xml)")

            const linha = lista.itemAtIndex(1)
            verify(linha.fileName.endsWith(".xml"))
            mouseClick(linha)
            compare(abrir.enabled, true)
            mouseClick(abrir)
            tryVerify(function () { return escolhido.endsWith("/fixtures/nfse/" + linha.fileName) }, 3000)
        }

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
