import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The configuration page inside the root view, on the test shell's fresh documents folder
// (no company at first), and the comparison dialog.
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
        name: "ConfiguracaoPage"
        when: windowShown

        function pagina(raiz) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () { return pilha.currentItem !== null && !pilha.busy }, 3000)
            tryVerify(function () { return findChild(pilha.currentItem, "listaConfiguracao") !== null }, 3000)
            const lista = findChild(pilha.currentItem, "listaConfiguracao")
            tryCompare(lista, "visible", true, 3000)
            return findChild(pilha.currentItem, "paginaConfiguracao")
        }

        function campo(item, nome) {
            return findChild(item, nome)
        }

        // Scrolls the page to the control, then clicks it.
        function clicar(item, nome) {
            const lista = findChild(item, "listaConfiguracao")
            const alvo = findChild(item, nome)
            const y = alvo.mapToItem(lista.contentItem, 0, 0).y
            lista.contentY = Math.max(0, Math.min(y - 100, lista.contentHeight - lista.height))
            wait(20)
            mouseClick(alvo)
        }

        function test_newCompanyValidationOnSaveAndTheCertificateCard() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const item = pagina(raiz)
            const snackbar = findChild(raiz, "snackbar")

            // No company: "Nova empresa", the choice of environment disabled, the import hint.
            compare(findChild(item, "escolhaAmbiente").habilitada, false)
            compare(findChild(item, "dicaImportacao").visible, true)
            compare(findChild(item, "ambienteAtivo").text, "Ambiente ativo: Homologação")

            // The form validates only when saving: every message at once, nothing saved.
            const percentual = campo(item, "campoPercentual")
            const serie = campo(item, "campoSerieDps")
            compare(percentual.erro, "")
            percentual.text = "0"
            serie.text = ""
            clicar(item, "salvarEmpresa")
            compare(percentual.erro, "Informe um percentual entre 0,01 e 99,99.")
            compare(serie.erro, "Série da DPS é obrigatório")
            compare(campo(item, "campoCnpj").erro, "CNPJ é obrigatório")
            compare(Shell.empresaAtiva.temEmpresa, false)
            percentual.text = "100"
            clicar(item, "salvarEmpresa")
            compare(percentual.erro, "Informe um percentual entre 0,01 e 99,99.")

            // "Importar certificado" without a file says so and imports nothing.
            clicar(item, "importarCertificado")
            tryCompare(snackbar, "texto", "Selecione um arquivo de certificado.", 3000)
            compare(findChild(item, "arquivoCertificado").text, "Nenhum arquivo selecionado")

            // A valid form is saved; the rate typed as 6 comes back as 6,00.
            campo(item, "campoCnpj").text = "11.222.333/0001-81"
            campo(item, "campoRazaoSocial").text = "Oficina Exemplo Ltda"
            campo(item, "campoCodigoIbge").text = "3550308"
            campo(item, "campoOpcaoSimples").text = "1"
            campo(item, "campoEmail").text = "contato@oficina.example"
            percentual.text = "6"
            serie.text = "1"
            clicar(item, "salvarEmpresa")
            tryCompare(snackbar, "texto", "Empresa salva com sucesso.", 5000)
            compare(percentual.erro, "")
            tryCompare(percentual, "text", "6,00", 3000)
            tryCompare(campo(item, "campoCnpj"), "text", "11222333000181", 3000)
            tryCompare(Shell.empresaAtiva, "temEmpresa", true, 3000)
            // The first company is the active one: its environment can be switched.
            tryCompare(findChild(item, "escolhaAmbiente"), "habilitada", true, 3000)
            compare(findChild(item, "dicaImportacao").visible, false)

            // The XML import asks the page for a file; cancelling ends it quietly.
            const dialogoXml = findChild(item, "dialogoXml")
            clicar(item, "importarXml")
            tryCompare(dialogoXml, "visible", true, 3000)
            compare(item.controlador.importandoXml, true)
            dialogoXml.reject()
            tryCompare(item.controlador, "importandoXml", false, 3000)
            compare(item.controlador.erroImportacao, "")
            // A choice that cannot be read (here: no local file at all) is the platform's refusal.
            clicar(item, "importarXml")
            tryCompare(dialogoXml, "visible", true, 3000)
            dialogoXml.accept()
            tryCompare(item.controlador, "importandoXml", false, 3000)
            compare(item.controlador.erroImportacao, "Acesso ao armazenamento negado. Conceda a permissão nas "
                    + "configurações do dispositivo para selecionar o arquivo.")
            tryCompare(findChild(item, "erroImportacao"), "visible", true, 3000)

            // The certificate button opens the open dialog for .pfx and .p12 files.
            const dialogoCertificado = findChild(item, "dialogoCertificado")
            clicar(item, "selecionarCertificado")
            tryCompare(dialogoCertificado, "visible", true, 3000)
            compare(dialogoCertificado.nameFilters, ["Certificado A1 (*.pfx *.p12)"])
            dialogoCertificado.reject()
            tryCompare(dialogoCertificado, "visible", false, 3000)
        }

        function test_comparisonDialogReturnsTheAcceptedLabels() {
            const campos = [
                { "rotulo": "CNPJ", "valorAtual": "11222333000181", "valorXml": "12345678000195", "divergente": true },
                { "rotulo": "E-mail", "valorAtual": "a@b.example", "valorXml": "\u2014", "divergente": true }
            ]
            let respostas = []
            const dialogo = ComparativoXmlDialog.show(janela, campos, function (aceitos) { respostas.push(aceitos) })
            verify(dialogo !== null)
            tryCompare(dialogo, "opened", true, 3000)

            // A tap outside does not close it.
            mouseClick(janela, 5, 5)
            wait(50)
            compare(dialogo.visible, true)

            const linhas = findChild(dialogo.contentItem, "linhasComparativo")
            tryCompare(linhas, "count", 2, 3000)
            const escolha = findChild(linhas, "escolha_CNPJ")
            compare(escolha.valor, false)  // "Manter atual" at first
            mouseClick(findChild(escolha, "segmento_Aceitar novo"))
            tryCompare(escolha, "valor", true, 3000)
            mouseClick(findChild(dialogo.contentItem, "botaoConfirmarComparativo"))
            tryCompare(respostas, "length", 1, 3000)
            compare(respostas[0], ["CNPJ"])

            // "Cancelar" answers null.
            respostas = []
            const outro = ComparativoXmlDialog.show(janela, campos, function (aceitos) { respostas.push(aceitos) })
            tryCompare(outro, "opened", true, 3000)
            mouseClick(findChild(outro.contentItem, "botaoCancelarComparativo"))
            tryCompare(respostas, "length", 1, 3000)
            compare(respostas[0], null)
        }
    }
}
