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

        // Types into a field as a user does: focus, select all, type (or erase).
        function digitar(item, nome, texto) {
            const alvo = findChild(item, nome).campo
            alvo.forceActiveFocus()
            alvo.selectAll()
            if (texto === "")
                keyClick(Qt.Key_Backspace)
            for (let i = 0; i < texto.length; ++i)
                keyClick(texto[i])
        }

        // Scrolls the page to the control, then clicks it.
        function clicar(item, nome) {
            const lista = findChild(item, "listaConfiguracao")
            const alvo = findChild(item, nome)
            function rolar() {
                const y = alvo.mapToItem(lista.contentItem, 0, 0).y
                lista.contentY = Math.max(0, Math.min(y - 100, lista.contentHeight - lista.height))
            }
            rolar()
            // The click goes to the target's centre: wait until the view shows it and nothing moves
            // it any more.
            let anterior = NaN
            tryVerify(function () {
                const c = alvo.mapToItem(lista, alvo.width / 2, alvo.height / 2)
                const parado = c.y === anterior
                anterior = c.y
                if (c.y < 0 || c.y > lista.height)
                    rolar()
                // A row just shown is laid out (and narrowed to the view) on its first polish.
                return parado && c.y >= 0 && c.y <= lista.height && c.x >= 0 && c.x <= lista.width
            }, 3000)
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

            // The form is checked when saving: every message at once under its field, the
            // outcome next to the button and in the snackbar, nothing saved, nothing lost.
            const percentual = campo(item, "campoPercentual")
            const serie = campo(item, "campoSerieDps")
            compare(percentual.erro, "")
            digitar(item, "campoPercentual", "0")
            digitar(item, "campoSerieDps", "")
            digitar(item, "campoUltimaNfse", "abc")  // letters cannot be typed here
            compare(campo(item, "campoUltimaNfse").text, "")
            clicar(item, "salvarEmpresa")
            tryCompare(percentual, "erro", "Informe um percentual entre 0,01 e 99,99.", 3000)
            compare(serie.erro, "Série da DPS é obrigatório")
            compare(campo(item, "campoCnpj").erro, "CNPJ é obrigatório")
            compare(campo(item, "campoOpcaoSimples").erro, "Escolha a opção pelo Simples Nacional.")
            compare(findChild(item, "erroSalvar").text, "Empresa não salva: corrija os campos destacados.")
            tryCompare(snackbar, "texto", "Empresa não salva: corrija os campos destacados.", 3000)
            compare(percentual.text, "0")
            compare(Shell.empresaAtiva.temEmpresa, false)
            // The first refused field was scrolled into view.
            const lista = findChild(item, "listaConfiguracao")
            const cnpj = campo(item, "campoCnpj")
            const topoCnpj = cnpj.mapToItem(lista, 0, 0).y
            verify(topoCnpj >= 0 && topoCnpj + cnpj.height <= lista.height, "CNPJ fora da vista: " + topoCnpj)
            digitar(item, "campoPercentual", "100")
            compare(percentual.erro, "")  // typing clears the field's message
            clicar(item, "salvarEmpresa")
            tryCompare(percentual, "erro", "Informe um percentual entre 0,01 e 99,99.", 3000)

            // "Importar certificado" without a file says so and imports nothing.
            clicar(item, "importarCertificado")
            tryCompare(snackbar, "texto", "Selecione um arquivo de certificado.", 3000)
            compare(findChild(item, "arquivoCertificado").text, "Nenhum arquivo selecionado")

            // A valid form is saved; the rate typed as 6 comes back as 6,00.
            digitar(item, "campoCnpj", "11.222.333/0001-81")
            digitar(item, "campoRazaoSocial", "Oficina Exemplo Ltda")
            digitar(item, "campoCodigoIbge", "3550308")
            tryCompare(campo(item, "campoCodigoIbge"), "ajuda", "São Paulo / SP", 3000)
            clicar(item, "opcaoSimples_1")
            digitar(item, "campoEmail", "contato@oficina.example")
            digitar(item, "campoTelefone", "11987654321")
            compare(campo(item, "campoTelefone").text, "(11) 98765-4321")
            digitar(item, "campoPercentual", "6")
            digitar(item, "campoSerieDps", "1")
            compare(item.controlador.alteracoesPendentes, true)
            clicar(item, "salvarEmpresa")
            tryCompare(snackbar, "texto", "Empresa salva com sucesso.", 5000)
            compare(percentual.erro, "")
            tryCompare(percentual, "text", "6,00", 3000)
            tryCompare(campo(item, "campoCnpj"), "text", "11.222.333/0001-81", 3000)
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
            tryCompare(dialogoXml, "visible", false, 3000)
            compare(item.controlador.erroImportacao, "")
            // A choice that cannot be read (here: no local file at all) is the platform's refusal.
            clicar(item, "importarXml")
            tryCompare(dialogoXml, "visible", true, 3000)
            dialogoXml.accept()
            tryCompare(item.controlador, "importandoXml", false, 3000)
            compare(item.controlador.erroImportacao, "Acesso ao armazenamento negado. Conceda a permissão nas "
                    + "configurações do dispositivo para selecionar o arquivo.")
            tryCompare(findChild(item, "erroImportacao"), "visible", true, 3000)
            tryCompare(dialogoXml, "visible", false, 3000)

            // The certificate button opens the open dialog for .pfx and .p12 files.
            const dialogoCertificado = findChild(item, "dialogoCertificado")
            clicar(item, "selecionarCertificado")
            tryCompare(dialogoCertificado, "visible", true, 3000)
            compare(dialogoCertificado.nameFilters, ["Certificado A1 (*.pfx *.p12)"])
            dialogoCertificado.reject()
            tryCompare(dialogoCertificado, "visible", false, 3000)

            // A second company stays on the page once saved (its certificate card with it),
            // inactive, with the offer to make it the active one.
            const aviso = findChild(item, "avisoEmpresaInativa")
            compare(aviso.visible, false)
            item.controlador.iniciarNova()
            digitar(item, "campoCnpj", "45.997.418/0001-53")
            digitar(item, "campoRazaoSocial", "Alfa Consultoria ME")
            digitar(item, "campoCodigoIbge", "3304557")
            clicar(item, "opcaoSimples_1")
            digitar(item, "campoEmail", "alfa@consultoria.example")
            digitar(item, "campoPercentual", "6")
            digitar(item, "campoSerieDps", "1")
            clicar(item, "salvarEmpresa")
            tryCompare(item.controlador, "temEmpresa", true, 5000)
            tryCompare(item.controlador, "salvando", false, 5000)
            compare(campo(item, "campoRazaoSocial").text, "Alfa Consultoria ME")
            compare(item.controlador.certificadoEstado, "ausente")
            compare(Shell.empresaAtiva.empresaAtiva.razaoSocial, "Oficina Exemplo Ltda")
            tryCompare(aviso, "visible", true, 3000)
            clicar(item, "tornarAtiva")
            tryVerify(function () { return Shell.empresaAtiva.empresaAtiva.razaoSocial === "Alfa Consultoria ME" }, 5000)
            tryCompare(snackbar, "texto", "Empresa ativa: Alfa Consultoria ME", 5000)
            tryCompare(aviso, "visible", false, 3000)
            compare(campo(item, "campoRazaoSocial").text, "Alfa Consultoria ME")
        }

        // The regime de apuração shows for an ME/EPP only, with the layout's three texts; the
        // save refuses what the API refuses, the message under the field to correct. Nothing
        // is saved here.
        // Opened with a certificate file (a double click on a .pfx): the certificate card starts
        // with it chosen; "Sobre" shows the version.
        function test_openedWithACertificateFileAndTheAboutCard() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            const arquivo = Qt.resolvedUrl("../../fixtures/nfse/nfse_homologacao.xml")
            verify(Shell.navegador.substituirTudo("/configuracao", { "certificadoArquivo": arquivo }))
            const item = pagina(raiz)
            tryVerify(function () { return findChild(item, "arquivoCertificado") !== null }, 3000)
            tryCompare(findChild(item, "arquivoCertificado"), "text", "Arquivo: nfse_homologacao.xml", 3000)
            tryVerify(function () { return findChild(item, "versaoAplicativo") !== null }, 3000)
            verify(/^Quenora, versão \d+\.\d+\.\d+$/.test(findChild(item, "versaoAplicativo").text),
                   findChild(item, "versaoAplicativo").text)

            // Without one, nothing is chosen.
            verify(Shell.navegador.substituirTudo("/configuracao"))
            const outra = pagina(raiz)
            tryVerify(function () { return findChild(outra, "arquivoCertificado") !== null }, 3000)
            compare(findChild(outra, "arquivoCertificado").text, "Nenhum arquivo selecionado")
        }

        function test_regimeApuracaoOnlyForMeEppWithItsRefusals() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const item = pagina(raiz)
            const regime = campo(item, "campoRegimeApuracao")
            compare(regime.visible, false)

            digitar(item, "campoCnpj", "12.345.678/0001-95")
            digitar(item, "campoRazaoSocial", "ACME Servicos de Tecnologia Ltda")
            digitar(item, "campoCodigoIbge", "4205407")
            digitar(item, "campoEmail", "contato@acme.example")
            clicar(item, "opcaoSimples_3")
            tryCompare(regime, "visible", true, 3000)
            compare(findChild(regime, "regimeApuracao_1").text,
                    "Regime de apuração dos tributos federais e municipal pelo SN")
            compare(findChild(regime, "regimeApuracao_2").text,
                    "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme "
                    + "respectiva legislação municipal do tributo")
            compare(findChild(regime, "regimeApuracao_3").text,
                    "Regime de apuração dos tributos federais e municipal por fora do SN conforme "
                    + "respectivas legislações federal e municipal de cada tributo")
            for (const n of [1, 2, 3])
                compare(findChild(regime, "regimeApuracao_" + n).checked, false)

            // None chosen: required, and scrolled into view.
            clicar(item, "salvarEmpresa")
            tryCompare(regime, "erro", "Escolha o regime de apuração do Simples Nacional: é obrigatório quando "
                       + "a opção pelo Simples Nacional é \"Optante - Microempresa ou Empresa de Pequeno Porte\" "
                       + "(ME/EPP).", 3000)
            compare(findChild(regime, "mensagemErro").visible, true)
            const lista = findChild(item, "listaConfiguracao")
            tryVerify(function () {
                const y = regime.mapToItem(lista, 0, 0).y
                return y >= 0 && y + regime.height <= lista.height
            }, 3000, "regime de apuração fora da vista")

            // Regime 1 with a special regime (E0175): the message under the special regime.
            clicar(item, "regimeApuracao_1")
            compare(item.controlador.regimeApuracaoSimplesNacional, 1)
            compare(regime.erro, "")  // choosing clears the field's message
            item.controlador.regimeEspecialTributacao = 6
            clicar(item, "salvarEmpresa")
            const especial = campo(item, "campoRegimeEspecial")
            tryCompare(especial, "erro", "Quando o regime de apuração do Simples Nacional é o dos tributos "
                       + "federais e municipal pelo SN, o regime especial de tributação deve ser \"Nenhum\".", 3000)
            compare(regime.erro, "")

            // A MEI (E0174): the field hides and the special regime is refused again.
            clicar(item, "opcaoSimples_2")
            tryCompare(regime, "visible", false, 3000)
            item.controlador.regimeEspecialTributacao = 5
            clicar(item, "salvarEmpresa")
            tryCompare(especial, "erro", "Com a opção pelo Simples Nacional MEI, o regime especial de tributação "
                       + "deve ser \"Nenhum\".", 3000)

            // Back to ME/EPP: the choice made is still there.
            clicar(item, "opcaoSimples_3")
            tryCompare(regime, "visible", true, 3000)
            compare(findChild(regime, "regimeApuracao_1").checked, true)
        }

        // A DPS names no provider, usually: the import fills what it has, the name field stays
        // empty and asks for it.
        function test_xmlImportOfADpsWithoutTheNameAsksForTheName() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const item = pagina(raiz)
            const dialogoXml = findChild(item, "dialogoXml")
            clicar(item, "importarXml")
            tryCompare(dialogoXml, "visible", true, 3000)
            item.controlador.responderArquivoXml(Qt.resolvedUrl("../../fixtures/nfse/dps_sem_nome_do_prestador.xml"))
            dialogoXml.reject()  // the answer was given: closing changes nothing
            tryCompare(item.controlador, "importandoXml", false, 3000)
            compare(item.controlador.erroImportacao, "")

            const razao = campo(item, "campoRazaoSocial")
            compare(razao.text, "")
            compare(razao.erro, "O XML não traz a razão social: informe-a como consta no cadastro do CNPJ.")
            compare(campo(item, "campoCnpj").text, "12.345.678/0001-95")
            compare(campo(item, "campoEmail").text, "fiscal@acme.com.br")
            compare(campo(item, "campoPercentual").text, "6,00")
            const regime = campo(item, "campoRegimeApuracao")
            compare(regime.visible, true)
            compare(findChild(regime, "regimeApuracao_2").checked, true)
            // Typing the name clears the hint.
            digitar(item, "campoRazaoSocial", "ACME")
            compare(razao.erro, "")
        }

        function test_keyboardFocusRingEnterAndScrollIntoView() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const item = pagina(raiz)
            const lista = findChild(item, "listaConfiguracao")

            // A field that takes the focus far down the list is scrolled into view.
            lista.contentY = 0
            const ultima = campo(item, "campoUltimaNfse")
            ultima.campo.forceActiveFocus()
            tryVerify(function () {
                const y = ultima.mapToItem(lista, 0, 0).y
                return y >= 0 && y + ultima.height <= lista.height
            }, 3000, "campo focado fora da vista")

            // Enter in a field of the form saves it (here: refused, with the message).
            keyClick(Qt.Key_Return)
            tryCompare(findChild(item, "erroSalvar"), "text", "Empresa não salva: corrija os campos destacados.", 3000)

            // Tab reaches the save button, which shows its focus ring; Enter activates it.
            const salvar = findChild(item, "salvarEmpresa")
            const anel = findChild(salvar, "anelFoco")
            compare(anel.visible, false)
            for (let i = 0; i < 20 && !salvar.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(salvar.activeFocus, "Tab não chegou ao botão Salvar")
            compare(salvar.visualFocus, true)
            compare(anel.visible, true)
            let cliques = 0
            salvar.clicked.connect(function () { cliques++ })
            keyClick(Qt.Key_Return)
            compare(cliques, 1)

            // The company selector and the sections are reached by Tab too, with their ring.
            const faixa = findChild(raiz, "faixaSeletor")
            for (let i = 0; i < 40 && !faixa.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(faixa.activeFocus, "Tab não chegou ao seletor de empresa")
            compare(findChild(faixa, "anelFoco").visible, true)
            keyClick(Qt.Key_Tab)
            const notas = findChild(raiz, "destino_Notas")
            verify(notas.activeFocus, "Tab não chegou à navegação")
            compare(findChild(notas, "anelFoco").visible, true)
        }

        function test_leavingWithUnsavedEditsAsksFirst() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            verify(Shell.navegador.substituirTudo("/configuracao", { "novaEmpresa": true }))
            const item = pagina(raiz)
            digitar(item, "campoRazaoSocial", "Empresa em edicao")
            compare(Shell.navegador.alteracoesPendentes(), true)

            // A section of the navigation bar asks; "Cancelar" keeps the form as typed.
            mouseClick(findChild(raiz, "destino_Notas"))
            let dialogo = null
            tryVerify(function () { dialogo = findChild(raiz.Overlay.overlay, "botaoCancelar"); return dialogo !== null && dialogo.activeFocus }, 3000)
            mouseClick(dialogo)
            tryVerify(function () { return findChild(raiz.Overlay.overlay, "botaoCancelar") === null }, 3000)
            compare(Shell.navegador.rotaAtual, "/configuracao")
            compare(campo(item, "campoRazaoSocial").text, "Empresa em edicao")

            // Reload asks too; "Descartar" empties the new company's form.
            mouseClick(findChild(item, "recarregar"))
            let descartar = null
            tryVerify(function () { descartar = findChild(raiz.Overlay.overlay, "botaoConfirmar"); return descartar !== null && descartar.visible }, 3000)
            compare(descartar.rotulo, "Descartar")
            // Opened once "Cancelar" holds the keyboard.
            tryCompare(findChild(raiz.Overlay.overlay, "botaoCancelar"), "activeFocus", true, 3000)
            mouseClick(descartar)
            tryCompare(campo(item, "campoRazaoSocial"), "text", "", 3000)
            compare(Shell.navegador.alteracoesPendentes(), false)
        }

        function test_confirmDialogButtonsStayInsideAtTheMinimumWidth() {
            // The CNPJ divergence question with its long destructive button, at the width the
            // dialog has in the narrowest window (360 − 48).
            let respostas = []
            const dialogo = AppConfirmDialog.show(janela, "CNPJ divergente",
                "O CNPJ do XML (12.345.678/0001-95) difere da empresa cadastrada (11.222.333/0001-81). "
                + "Substituir a empresa cadastrada?", "Substituir empresa cadastrada", true, "",
                function (sim) { respostas.push(sim) })
            dialogo.width = 360 - 48
            tryCompare(dialogo, "opened", true, 3000)
            const conteudo = dialogo.contentItem
            function foraDoDialogo() {
                for (const nome of ["botaoConfirmar", "botaoCancelar"]) {
                    const botao = findChild(conteudo, nome)
                    const p = botao.mapToItem(conteudo, 0, 0)
                    if (p.x < 0 || p.x + botao.width > conteudo.width + 0.5)
                        return nome + " fora do diálogo: " + p.x + " + " + botao.width + " > " + conteudo.width
                }
                return ""
            }
            // The buttons' row is laid out on the next polish after the width change.
            for (let i = 0; i < 300 && foraDoDialogo() !== ""; ++i)
                wait(10)
            compare(foraDoDialogo(), "")
            // "Cancelar" holds the keyboard at first, with its ring: Enter never confirms unasked.
            const cancelar = findChild(conteudo, "botaoCancelar")
            tryCompare(cancelar, "activeFocus", true, 3000)
            compare(findChild(cancelar, "anelFoco").visible, true)
            keyClick(Qt.Key_Return)
            tryCompare(respostas, "length", 1, 3000)
            compare(respostas[0], false)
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
            compare(dialogo.opened, true)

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
