import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/tomadores/form": a new or an existing customer. Each field follows its observable (load,
// CNPJ lookup) and writes what is typed back; the messages under the fields are the
// controller's (on save, and on leaving a field).
Page {
    id: pagina
    objectName: "paginaTomadorForm"

    required property var contexto
    readonly property var controlador: contexto.controlador
    readonly property bool exterior: controlador.tipoDocumento === 3

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: pagina.controlador.titulo
        voltar: true
    }

    RxTextControllerSync {
        id: sincronia
    }

    Connections {
        target: pagina.controlador
        // The save error sits under the button: brought into view.
        function onErroChanged() {
            if (pagina.controlador.erro !== "")
                rolarParaErro.restart()
        }
        function onSalvo(sucesso) {
            if (!sucesso || !pagina.visible)
                return
            Shell.mostrarMensagem("Tomador salvo com sucesso.")
            Shell.navegador.pop()
        }
    }

    // A text field of the form bound to the controller's field `nome`.
    component CampoTomador: AppTextField {
        id: campoTomador

        required property string nome

        Layout.fillWidth: true
        erro: pagina.controlador.errosCampos[nome] || ""
        // The controller warns of the limit where the text is free; a masked document that is
        // complete is no limit reached.
        avisarLimite: false
        campo.maximumLength: pagina.controlador.limite(nome) > 0 ? pagina.controlador.limite(nome) : 32767
        aoMudar: function (texto) { pagina.controlador.definirCampo(campoTomador.nome, texto) }

        Connections {
            target: campoTomador.campo
            function onActiveFocusChanged() {
                if (!campoTomador.campo.activeFocus)
                    pagina.controlador.sairDoCampo(campoTomador.nome)
            }
        }
        Component.onCompleted: sincronia.bindString(campo, pagina.controlador, nome)
    }

    AppLoading {
        anchors.fill: parent
        visible: pagina.controlador.carregando
        mensagem: "Carregando tomador..."
    }

    // After the layout made room for the error.
    Timer {
        id: rolarParaErro
        interval: 50
        onTriggered: lista.contentY = Math.max(0, lista.contentHeight - lista.height)
    }

    Flickable {
        id: lista
        objectName: "formularioTomador"
        anchors.fill: parent
        visible: !pagina.controlador.carregando
        contentWidth: width
        contentHeight: coluna.implicitHeight + 32
        clip: true

        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: coluna
            x: 16
            y: 16
            width: lista.width - 32
            spacing: 12
            // Enter in a field saves, as the button does (not while a save runs).
            Keys.onReturnPressed: pagina.salvarPeloTeclado()
            Keys.onEnterPressed: pagina.salvarPeloTeclado()

            EscolhaSegmentada {
                objectName: "tipoDocumento"
                Layout.fillWidth: true
                opcoes: [{ "rotulo": "CPF", "valor": 1 }, { "rotulo": "CNPJ", "valor": 2 },
                    { "rotulo": "Exterior", "valor": 3 }]
                valor: pagina.controlador.tipoDocumento
                onEscolhido: (valor) => pagina.controlador.definirTipoDocumento(valor)
            }

            TomadorExteriorSection {
                objectName: "secaoExterior"
                visible: pagina.exterior
                controlador: pagina.controlador
                Layout.fillWidth: true
            }
            CampoTomador {
                objectName: "campoDocumento"
                visible: !pagina.exterior
                nome: "documento"
                rotulo: "Documento"
                dica: pagina.controlador.tipoDocumento === 2 ? "00.000.000/0000-00" : "000.000.000-00"
                // A CNPJ may carry letters (registrations from July 2026).
                teclado: pagina.controlador.tipoDocumento === 2 ? Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                                                                : Qt.ImhDigitsOnly
                sufixo: [
                    BusyIndicator {
                        objectName: "buscandoCnpj"
                        visible: pagina.controlador.buscandoCnpj
                        running: visible
                        width: 24
                        height: 24
                        Accessible.name: "Consultando CNPJ"
                    },
                    ToolButton {
                        AnelFoco { mostrar: parent.visualFocus; recuo: 2; radius: width / 2 }
                        objectName: "buscarCnpj"
                        visible: !pagina.controlador.buscandoCnpj && pagina.controlador.podeBuscarCnpj
                        width: 40
                        height: 40
                        Accessible.name: "Buscar CNPJ"
                        ToolTip.visible: hovered
                        ToolTip.text: "Buscar CNPJ"
                        contentItem: Icone { nome: "search"; tamanho: 22; color: AppTheme.light.primary }
                        onClicked: pagina.controlador.buscarCnpjAtual()
                    }
                ]
            }
            Label {
                objectName: "cnpjErro"
                visible: !pagina.exterior && pagina.controlador.cnpjErro !== ""
                text: pagina.controlador.cnpjErro
                color: AppTheme.light.error
                font.pixelSize: AppTheme.light.bodySmall
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.topMargin: -8
            }
            Label {
                objectName: "cnpjAviso"
                visible: !pagina.exterior && pagina.controlador.cnpjAviso !== ""
                text: pagina.controlador.cnpjAviso
                color: AppTheme.light.surfaceVariantText
                font.pixelSize: AppTheme.light.bodySmall
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.topMargin: -8
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            CampoTomador {
                objectName: "campoNome"
                nome: "nomeRazaoSocial"
                rotulo: "Nome / Razão social"
            }
            CampoTomador {
                objectName: "campoLogradouro"
                nome: "logradouro"
                rotulo: "Logradouro"
            }
            RowLayout {
                id: linhaNumero
                spacing: 12
                Layout.fillWidth: true

                CampoTomador {
                    objectName: "campoNumero"
                    nome: "numero"
                    rotulo: "Número"
                    Layout.fillWidth: false
                    Layout.preferredWidth: (coluna.width - linhaNumero.spacing) * 2 / 5
                    Layout.alignment: Qt.AlignTop
                }
                CampoTomador {
                    objectName: "campoComplemento"
                    nome: "complemento"
                    rotulo: "Complemento (opcional)"
                    Layout.alignment: Qt.AlignTop
                }
            }
            CampoTomador {
                objectName: "campoBairro"
                nome: "bairro"
                rotulo: "Bairro"
            }
            RowLayout {
                id: linhaIbge
                visible: !pagina.exterior
                spacing: 12
                Layout.fillWidth: true

                CampoTomador {
                    objectName: "campoIbge"
                    nome: "codigoMunicipioIbge"
                    rotulo: "Código IBGE"
                    teclado: Qt.ImhDigitsOnly
                    campo.validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    Layout.alignment: Qt.AlignTop
                }
                CampoTomador {
                    objectName: "campoUf"
                    nome: "uf"
                    rotulo: "UF"
                    teclado: Qt.ImhUppercaseOnly
                    campo.validator: RegularExpressionValidator { regularExpression: /[A-Za-z]*/ }
                    Layout.fillWidth: false
                    Layout.preferredWidth: (coluna.width - linhaIbge.spacing) / 4
                    Layout.alignment: Qt.AlignTop
                }
            }
            CampoTomador {
                objectName: "campoCep"
                visible: !pagina.exterior
                nome: "cep"
                rotulo: "CEP"
                dica: "00000-000"
                teclado: Qt.ImhDigitsOnly
                campo.validator: RegularExpressionValidator { regularExpression: /[0-9.-]*/ }
            }
            CampoTomador {
                objectName: "campoCodigoPostalExterior"
                visible: pagina.exterior
                nome: "codigoPostalExterior"
                rotulo: "Código postal"
            }
            CampoTomador {
                objectName: "campoCidadeExterior"
                visible: pagina.exterior
                nome: "cidadeExterior"
                rotulo: "Cidade"
            }
            CampoTomador {
                objectName: "campoEstadoProvinciaExterior"
                visible: pagina.exterior
                nome: "estadoProvinciaExterior"
                rotulo: "Estado, província ou região"
            }
            CampoTomador {
                objectName: "campoEmail"
                nome: "email"
                rotulo: "E-mail (opcional)"
                teclado: Qt.ImhEmailCharactersOnly
            }

            AppButton {
                objectName: "salvarTomador"
                rotulo: "Salvar"
                icone: "save"
                larguraTotal: true
                carregando: pagina.controlador.salvando
                acao: function () { pagina.controlador.salvar() }
            }
            AppErrorState {
                objectName: "erroTomador"
                visible: pagina.controlador.erro !== ""
                mensagem: pagina.controlador.erro
                Layout.fillWidth: true
                Layout.preferredHeight: childrenRect.height + 32
            }
        }
    }

    Component.onDestruction: sincronia.dispose()

    function salvarPeloTeclado() {
        if (!pagina.controlador.salvando)
            pagina.controlador.salvar()
    }

    // The field Tab reaches is scrolled into view.
    RolarParaFoco {
        lista: lista
    }
}
