import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

// The customer form switching to a customer abroad at the narrowest window: the Brazilian
// fields give way to the country, NIF and foreign address, what was typed survives switching
// back and forth, the country is picked by its Portuguese name, and the list shows the country
// of a customer saved without a NIF.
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
        name: "TomadorExterior"
        when: windowShown

        function paginaAtual(raiz, nome) {
            const pilha = findChild(raiz, "pilha")
            tryVerify(function () {
                return pilha.currentItem !== null && !pilha.busy && findChild(pilha.currentItem, nome) !== null
            }, 5000)
            return findChild(pilha.currentItem, nome)
        }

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

        function rolarAte(lista, alvo) {
            const y = alvo.mapToItem(lista.contentItem, 0, 0).y
            lista.contentY = Math.max(0, Math.min(y - 100, lista.contentHeight - lista.height))
            tryVerify(function () {
                const c = alvo.mapToItem(lista, alvo.width / 2, alvo.height / 2)
                return c.y >= 0 && c.y <= lista.height
            }, 3000)
        }

        function digitar(form, campoNome, texto) {
            const campo = findChild(form, campoNome)
            rolarAte(findChild(form, "formularioTomador"), campo)
            mouseClick(campo.campo)
            for (let i = 0; i < texto.length; ++i)
                keyClick(texto[i])
        }

        function clicar(form, nome) {
            const alvo = findChild(form, nome)
            rolarAte(findChild(form, "formularioTomador"), alvo)
            mouseClick(alvo)
        }

        // Segments clicked in a row are a second click, not a double one, as a person's would be.
        function escolherTipo(form, rotulo, tipo) {
            const segmento = findChild(form, "segmento_" + rotulo)
            rolarAte(findChild(form, "formularioTomador"), segmento)
            mouseClick(segmento, segmento.width / 2, segmento.height / 2, Qt.LeftButton, Qt.NoModifier,
                       Qt.styleHints.mouseDoubleClickInterval + 50)
            tryCompare(form.controlador, "tipoDocumento", tipo, 3000)
        }

        function visivel(form, nome) {
            const item = findChild(form, nome)
            return item !== null && item.visible
        }

        function test_trocaDeTipoEPaisPeloNome() {
            const raiz = createTemporaryObject(raizDoApp, janela)
            garantirEmpresa(raiz)
            verify(Shell.navegador.substituirTudo("/tomadores"))
            let lista = paginaAtual(raiz, "paginaTomadores")
            tryCompare(lista.controlador, "carregando", false, 5000)
            const antes = lista.controlador.quantidade
            mouseClick(findChild(lista, "adicionarTomador"))
            const form = paginaAtual(raiz, "paginaTomadorForm")

            digitar(form, "campoDocumento", "52998224725")
            digitar(form, "campoNome", "Acme Corporation")
            digitar(form, "campoCep", "01305-000")

            escolherTipo(form, "Exterior", 3)
            for (const nome of ["campoDocumento", "campoIbge", "campoUf", "campoCep"])
                verify(!visivel(form, nome), nome)
            for (const nome of ["campoPais", "motivoSemNif", "campoNif", "campoCodigoPostalExterior",
                                "campoCidadeExterior", "campoEstadoProvinciaExterior"])
                verify(visivel(form, nome), nome)
            compare(findChild(form, "campoNome").text, "Acme Corporation")

            // Back to CPF and abroad again: nothing typed is lost.
            escolherTipo(form, "CPF", 1)
            verify(visivel(form, "campoDocumento"))
            verify(!visivel(form, "secaoExterior"))
            compare(findChild(form, "campoDocumento").text, "529.982.247-25")
            compare(findChild(form, "campoCep").text, "01305-000")
            escolherTipo(form, "Exterior", 3)

            // The country by its Portuguese name; the field keeps the code and names it below.
            digitar(form, "campoPais", "reino un")
            const sugestoes = findChild(form, "campoPais").listaSugestoes
            tryVerify(function () {
                const item = sugestoes.itemAtIndex(0)
                return item !== null && item.visible && item.width > 0 && sugestoes.count === 1
            }, 3000)
            compare(sugestoes.model[0], "GB \u2014 Reino Unido")
            mouseClick(sugestoes.itemAtIndex(0))
            tryCompare(form.controlador, "paisIso", "GB", 3000)
            compare(findChild(form, "campoPais").text, "GB")
            tryCompare(findChild(form, "nomePais"), "text", "Reino Unido", 3000)

            // No NIF: the reason replaces the field.
            const motivo = findChild(form, "motivoSemNif")
            rolarAte(findChild(form, "formularioTomador"), motivo)
            motivo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(form.controlador.motivoSemNif, 1)
            verify(!visivel(form, "campoNif"))

            digitar(form, "campoLogradouro", "Baker Street")
            digitar(form, "campoNumero", "221")
            digitar(form, "campoBairro", "Marylebone")
            digitar(form, "campoCodigoPostalExterior", "NW1 6XE")
            digitar(form, "campoCidadeExterior", "Londres")
            digitar(form, "campoEstadoProvinciaExterior", "Inglaterra")
            clicar(form, "salvarTomador")

            tryCompare(findChild(raiz, "snackbar"), "texto", "Tomador salvo com sucesso.", 5000)
            lista = paginaAtual(raiz, "paginaTomadores")
            tryCompare(lista.controlador, "quantidade", antes + 1, 5000)
            let linha = null
            tryVerify(function () {
                for (let i = 0; i < lista.controlador.quantidade; ++i) {
                    const id = lista.controlador.tomadores.data(lista.controlador.tomadores.index(i, 0), Qt.UserRole + 1)
                    const candidata = findChild(lista, "tomador_" + id)
                    if (candidata !== null && candidata.titulo === "Acme Corporation")
                        linha = candidata
                }
                return linha !== null
            }, 3000)
            compare(linha.subtitulo, "Reino Unido")
        }
    }
}
