import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/servicos/form": a new or an existing service. The code fields search the official tables as
// the user types; a code not in its table is a warning in amber that never blocks saving.
Page {
    id: pagina
    objectName: "paginaServicoForm"

    required property var contexto
    readonly property var controlador: contexto.controlador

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
            Shell.mostrarMensagem("Serviço salvo com sucesso.")
            Shell.navegador.pop()
        }
    }

    component Aviso: Label {
        color: AppTheme.light.amber
        font.pixelSize: AppTheme.light.bodySmall
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Layout.leftMargin: 4
    }

    AppLoading {
        anchors.fill: parent
        visible: pagina.controlador.carregando
        mensagem: "Carregando serviço..."
    }

    // After the layout made room for the error.
    Timer {
        id: rolarParaErro
        interval: 50
        onTriggered: lista.contentY = Math.max(0, lista.contentHeight - lista.height)
    }

    Flickable {
        id: lista
        objectName: "formularioServico"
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

            AppTextField {
                id: campoDescricao
                objectName: "campoDescricao"
                Layout.fillWidth: true
                rotulo: "Descrição do serviço"
                erro: pagina.controlador.errosCampos["descricao"] || ""
                campo.maximumLength: pagina.controlador.limite("descricao")
                aoMudar: function (texto) { pagina.controlador.definirCampo("descricao", texto) }
            }

            Label {
                objectName: "carregandoTabelas"
                visible: !pagina.controlador.tabelasCarregadas
                text: "Carregando tabelas oficiais..."
                color: AppTheme.light.surfaceVariantText
                font.pixelSize: AppTheme.light.bodyMedium
                Layout.fillWidth: true
            }
            TabelaAutocompleteField {
                id: campoNbs
                objectName: "campoNbs"
                visible: pagina.controlador.tabelasCarregadas
                Layout.fillWidth: true
                rotulo: "Código NBS"
                dica: "Digite o código ou descrição para pesquisar"
                itens: pagina.controlador.itensNbs
                erro: pagina.controlador.errosCampos["codigoNbs"] || ""
                aoMudar: function (texto) { pagina.controlador.definirCampo("codigoNbs", texto) }
            }
            Aviso {
                objectName: "avisoNbs"
                visible: pagina.controlador.tabelasCarregadas && pagina.controlador.nbsForaTabela
                text: "Código NBS não encontrado na tabela oficial. Verifique se o código está correto."
            }
            TabelaAutocompleteField {
                id: campoCtribnac
                objectName: "campoCtribnac"
                visible: pagina.controlador.tabelasCarregadas
                Layout.fillWidth: true
                rotulo: "Código de tributação nacional ISS"
                dica: "Digite o código ou descrição do serviço (LC 116)"
                itens: pagina.controlador.itensCtribnac
                erro: pagina.controlador.errosCampos["codigoTributacaoNacionalIss"] || ""
                aoMudar: function (texto) { pagina.controlador.definirCampo("codigoTributacaoNacionalIss", texto) }
            }
            Aviso {
                objectName: "avisoCtribnac"
                visible: pagina.controlador.tabelasCarregadas && pagina.controlador.ctribnacForaTabela
                text: "Código de tributação não encontrado na tabela oficial. Verifique se o código está correto."
            }

            AppTextField {
                id: campoValor
                objectName: "campoValor"
                Layout.fillWidth: true
                rotulo: "Valor padrão (R$) (opcional)"
                dica: "0,00"
                teclado: Qt.ImhDigitsOnly
                aoMudar: function (texto) { pagina.controlador.editarValor(texto) }
            }

            AppButton {
                objectName: "salvarServico"
                rotulo: "Salvar"
                icone: "save"
                larguraTotal: true
                carregando: pagina.controlador.salvando
                acao: function () { pagina.controlador.salvar() }
            }
            AppErrorState {
                objectName: "erroServico"
                visible: pagina.controlador.erro !== ""
                mensagem: pagina.controlador.erro
                Layout.fillWidth: true
                Layout.preferredHeight: childrenRect.height + 32
            }
        }
    }

    Component.onCompleted: {
        sincronia.bindString(campoDescricao.campo, controlador, "descricao")
        sincronia.bindString(campoNbs.campo, controlador, "codigoNbs")
        sincronia.bindString(campoCtribnac.campo, controlador, "codigoTributacaoNacionalIss")
        sincronia.bindString(campoValor.campo, controlador, "valorTexto")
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
