import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// The strip with the active company above the navigation bar; tapping it opens the list of
// companies. Takes no space when the active-company controller is not registered.
Item {
    id: raiz

    readonly property var logica: Shell.criarSeletor()
    // The list of companies, made at its first opening (every page's navigation bar has a strip).
    property Drawer folha: null

    function abrirFolha() {
        if (raiz.folha === null)
            raiz.folha = fabricaFolha.createObject(raiz)
        raiz.folha.open()
    }

    visible: logica.visivel
    implicitHeight: visible ? faixa.implicitHeight : 0

    ItemDelegate {
        id: faixa
        objectName: "faixaSeletor"
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: 48
        leftPadding: 16
        rightPadding: 12
        Accessible.role: Accessible.Button
        Accessible.name: raiz.logica.rotuloAcessibilidade
        // Reachable by Tab from every page; Enter opens the list as a click does.
        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        onClicked: raiz.abrirFolha()
        Keys.onReturnPressed: raiz.abrirFolha()
        Keys.onEnterPressed: raiz.abrirFolha()

        background: Rectangle {
            color: faixa.pressed ? AppTheme.light.inputFill : AppTheme.light.surface
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: AppTheme.light.outline
            }
            AnelFoco {
                mostrar: faixa.visualFocus
                recuo: 2
                radius: 4
            }
        }

        contentItem: RowLayout {
            spacing: 8

            Icone {
                nome: "business"
                tamanho: 20
                color: AppTheme.light.surfaceVariantText
            }
            Label {
                objectName: "textoSeletor"
                text: raiz.logica.texto
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceText
                Layout.fillWidth: true
            }
            AmbienteBadge {
                visible: raiz.logica.temEmpresa
                ambiente: raiz.logica.ambiente
            }
            Icone {
                nome: "expand_more"
                tamanho: 20
                color: AppTheme.light.surfaceVariantText
            }
        }
    }

    Component {
        id: fabricaFolha

        Drawer {
            id: folha
            edge: Qt.BottomEdge
            width: parent && raiz.Window.window ? raiz.Window.window.width : 390
            height: Math.min(conteudo.implicitHeight + 24, (raiz.Window.window ? raiz.Window.window.height : 844) * 0.7)
            modal: true
            dragMargin: 0
            // The keyboard starts on the active company (else the first, else "Cadastrar nova
            // empresa"); Tab stays inside and Escape closes.
            // The focus goes back where it was once this closes (Escape included).
            property Item focoAnterior: null
            property bool focoAnteriorVisivel: false
            onAboutToShow: {
                focoAnterior = Overlay.overlay ? Overlay.overlay.Window.activeFocusItem : null
                focoAnteriorVisivel = focoAnterior !== null && focoAnterior.visualFocus === true
            }
            function devolverFoco() {
                if (focoAnterior && focoAnterior.visible)
                    focoAnterior.forceActiveFocus(focoAnteriorVisivel ? Qt.TabFocusReason : Qt.OtherFocusReason)
            }
            // Not after a choice that leads elsewhere (the chosen row already closed the sheet
            // and moved on): only when the sheet is dismissed.
            onClosed: {
                if (!seletorEscolheu)
                    devolverFoco()
                seletorEscolheu = false
            }
            property bool seletorEscolheu: false
            function fecharEscolhendo() {
                seletorEscolheu = true
                close()
            }
            onOpened: {
                if (listaEmpresas.count === 0) {
                    cadastrarNova.forceActiveFocus(Qt.TabFocusReason)
                    return
                }
                listaEmpresas.currentIndex = 0
                for (let i = 0; i < listaEmpresas.count; ++i) {
                    const item = listaEmpresas.itemAtIndex(i)
                    if (item && item.ativa)
                        listaEmpresas.currentIndex = i
                }
                listaEmpresas.forceActiveFocus(Qt.TabFocusReason)
            }
            Material.background: AppTheme.light.surface

            ColumnLayout {
                id: conteudo
                anchors.fill: parent
                anchors.topMargin: 12
                spacing: 0

                ListView {
                    id: listaEmpresas
                    objectName: "listaEmpresas"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: contentHeight
                    interactive: contentHeight > height
                    clip: true
                    model: raiz.logica.empresas
                    // Keyboard: one stop; the arrows move, and the current row takes Enter (switch),
                    // F2 (edit) and Delete (remove).
                    activeFocusOnTab: count > 0
                    keyNavigationEnabled: true
                    Keys.forwardTo: currentItem ? [currentItem] : []
                    delegate: ItemDelegate {
                        id: linha
                        required property var empresaId
                        required property string razaoSocial
                        required property string subtitulo
                        required property bool ativa
                        required property string dicaEditar
                        required property string dicaExcluir

                        objectName: "empresa_" + empresaId
                        width: ListView.view.width
                        highlighted: ativa
                        leftPadding: 16
                        rightPadding: 8
                        Accessible.name: razaoSocial
                        onClicked: {
                            folha.fecharEscolhendo()
                            raiz.logica.trocar(empresaId)
                        }
                        focusPolicy: Qt.NoFocus
                        Accessible.description: "Enter troca de empresa, F2 edita, Delete exclui"
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        Keys.onDeletePressed: {
                            folha.fecharEscolhendo()
                            raiz.logica.excluir(linha.empresaId)
                        }
                        Keys.onPressed: (evento) => {
                            evento.accepted = evento.key === Qt.Key_F2
                            if (evento.accepted) {
                                folha.fecharEscolhendo()
                                raiz.logica.editar(linha.empresaId)
                            }
                        }
                        AnelFoco { mostrar: linha.ListView.isCurrentItem && listaEmpresas.activeFocus; recuo: 2; radius: 4 }

                        contentItem: RowLayout {
                            spacing: 12

                            Icone {
                                nome: linha.ativa ? "radio_button_checked" : "radio_button_unchecked"
                                color: linha.ativa ? AppTheme.light.primary : AppTheme.light.surfaceVariantText
                            }
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Label {
                                    text: linha.razaoSocial
                                    elide: Text.ElideRight
                                    font.pixelSize: AppTheme.light.bodyLarge
                                    color: AppTheme.light.surfaceText
                                    Layout.fillWidth: true
                                }
                                Label {
                                    text: linha.subtitulo
                                    elide: Text.ElideRight
                                    font.pixelSize: AppTheme.light.bodySmall
                                    color: AppTheme.light.surfaceVariantText
                                    Layout.fillWidth: true
                                }
                            }
                            ToolButton {
                                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                                contentItem: Icone { nome: "edit"; tamanho: 20; color: AppTheme.light.surfaceVariantText }
                                ToolTip.visible: hovered
                                ToolTip.text: linha.dicaEditar
                                Accessible.name: linha.dicaEditar
                                onClicked: {
                                    folha.fecharEscolhendo()
                                    raiz.logica.editar(linha.empresaId)
                                }
                            }
                            ToolButton {
                                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                                contentItem: Icone { nome: "delete"; tamanho: 20; color: AppTheme.light.surfaceVariantText }
                                ToolTip.visible: hovered
                                ToolTip.text: linha.dicaExcluir
                                Accessible.name: linha.dicaExcluir
                                onClicked: {
                                    folha.fecharEscolhendo()
                                    raiz.logica.excluir(linha.empresaId)
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    visible: listaEmpresas.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: AppTheme.light.outline
                }
                ItemDelegate {
                    id: cadastrarNova
                    objectName: "cadastrarNovaEmpresa"
                    focusPolicy: Qt.StrongFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    AnelFoco { mostrar: cadastrarNova.visualFocus; recuo: 2; radius: 4 }
                    Layout.fillWidth: true
                    leftPadding: 16
                    Accessible.name: "Cadastrar nova empresa"
                    onClicked: {
                        folha.fecharEscolhendo()
                        raiz.logica.cadastrarNova()
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Icone { nome: "add"; color: AppTheme.light.primary }
                        Label {
                            text: "Cadastrar nova empresa"
                            font.pixelSize: AppTheme.light.bodyLarge
                            color: AppTheme.light.primary
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: raiz.logica
        function onConfirmacaoSolicitada(titulo, mensagem, confirmar, destrutivo, detalhe) {
            AppConfirmDialog.show(raiz, titulo, mensagem, confirmar, destrutivo, detalhe,
                                  function (sim) { raiz.logica.responderConfirmacao(sim) })
        }
        function onMensagemExibida(texto) {
            Shell.mostrarMensagem(texto)
        }
    }
    Connections {
        target: Shell
        function onSeletorSolicitado() {
            if (raiz.visible)
                raiz.abrirFolha()
        }
    }
}
