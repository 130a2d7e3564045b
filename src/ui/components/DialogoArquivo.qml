import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Quenora.App
import Quenora.Ui

// The application's own file dialog, used where the desktop offers none (no XDG portal): the
// folders and the files of the chosen type, in Portuguese, laid out for the window's width.
// The same members as QtQuick.Dialogs' FileDialog that the screens use: title, fileMode
// (abrir: "open", salvar: "save"), nameFilters ("XML (*.xml)"), currentFolder, selectedFile,
// open(), accept(), reject(), accepted(), rejected().
Dialog {
    id: dialogo

    property string modo: "abrir"
    property var nameFilters: []
    property url currentFolder: Shell.pastaPessoal
    property url selectedFile: ""
    property int filtroAtual: 0

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 24, 560) : 360
    height: parent ? Math.min(parent.height - 48, 640) : 560
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 16
    topPadding: 16
    Material.background: AppTheme.light.surface

    readonly property bool salvar: modo === "salvar"

    // "XML (*.xml)" → ["*.xml"]; a filter without patterns shows every file.
    function padroes(filtro) {
        const achado = /\(([^)]*)\)/.exec(filtro || "")
        return achado ? achado[1].trim().split(/\s+/) : ["*"]
    }
    function tamanhoTexto(bytes) {
        if (bytes < 1024)
            return bytes + " B"
        if (bytes < 1024 * 1024)
            return (bytes / 1024).toLocaleString(Qt.locale("pt_BR"), "f", 1) + " KB"
        return (bytes / 1024 / 1024).toLocaleString(Qt.locale("pt_BR"), "f", 1) + " MB"
    }
    function entrar(pasta) {
        lista.currentIndex = -1
        currentFolder = pasta
        if (!salvar)
            selectedFile = ""
    }
    function escolher() {
        if (salvar) {
            const nome = campoNome.text.trim()
            if (nome === "" || nome.indexOf("/") >= 0)
                return
            selectedFile = pastas.folder + (String(pastas.folder).endsWith("/") ? "" : "/") + encodeURIComponent(nome)
        } else if (String(selectedFile) === "") {
            return
        }
        accept()
    }

    onAboutToShow: {
        if (salvar) {
            const texto = String(selectedFile)
            campoNome.text = texto === "" ? "" : decodeURIComponent(texto.substring(texto.lastIndexOf("/") + 1))
        } else {
            selectedFile = ""
        }
        lista.currentIndex = -1
    }
    onOpened: (salvar ? campoNome : lista).forceActiveFocus(Qt.TabFocusReason)

    FolderListModel {
        id: pastas
        folder: dialogo.currentFolder
        nameFilters: dialogo.padroes(dialogo.nameFilters[dialogo.filtroAtual])
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        caseSensitive: false
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            spacing: 4
            Layout.fillWidth: true

            ToolButton {
                AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
                objectName: "pastaAcima"
                enabled: String(pastas.parentFolder) !== ""
                Accessible.name: "Pasta acima"
                ToolTip.visible: hovered
                ToolTip.text: "Pasta acima"
                contentItem: Icone { nome: "arrow_upward" }
                onClicked: dialogo.entrar(pastas.parentFolder)
            }
            Label {
                objectName: "pastaAtual"
                text: decodeURIComponent(String(pastas.folder).replace(/^file:\/\//, ""))
                elide: Text.ElideMiddle
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceVariantText
                Layout.fillWidth: true
            }
        }
        Rectangle {
            color: AppTheme.light.outline
            implicitHeight: 1
            Layout.fillWidth: true
        }
        ListView {
            id: lista
            objectName: "listaArquivos"
            model: pastas
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: if (currentItem) currentItem.abrir()
            Keys.onEnterPressed: if (currentItem) currentItem.abrir()
            onCurrentIndexChanged: if (currentItem && !currentItem.ehPasta) currentItem.selecionar()

            Label {
                anchors.centerIn: parent
                visible: lista.count === 0
                text: "Nenhum arquivo deste tipo nesta pasta."
                color: AppTheme.light.hint
                font.pixelSize: AppTheme.light.bodyMedium
            }

            delegate: ItemDelegate {
                id: linha
                required property int index
                required property string fileName
                required property url fileUrl
                required property bool fileIsDir
                required property var fileSize
                required property var fileModified
                readonly property bool ehPasta: fileIsDir
                readonly property bool escolhido: !ehPasta && String(dialogo.selectedFile) === String(fileUrl)

                objectName: "arquivo_" + fileName
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                highlighted: escolhido || ListView.isCurrentItem
                Accessible.name: fileName
                AnelFoco { mostrar: linha.ListView.isCurrentItem && lista.activeFocus; recuo: 2; radius: 4 }

                function selecionar() {
                    dialogo.selectedFile = fileUrl
                    if (dialogo.salvar)
                        campoNome.text = fileName
                }
                function abrir() {
                    if (ehPasta)
                        dialogo.entrar(fileUrl)
                    else {
                        selecionar()
                        dialogo.escolher()
                    }
                }
                onClicked: {
                    lista.currentIndex = index
                    if (ehPasta)
                        dialogo.entrar(fileUrl)
                    else
                        selecionar()
                }
                onDoubleClicked: abrir()

                contentItem: RowLayout {
                    spacing: 12
                    Icone {
                        nome: linha.ehPasta ? "folder" : "description"
                        tamanho: 22
                        color: linha.ehPasta ? AppTheme.light.primary : AppTheme.light.surfaceVariantText
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label {
                            text: linha.fileName
                            elide: Text.ElideMiddle
                            font.pixelSize: AppTheme.light.bodyLarge
                            color: AppTheme.light.surfaceText
                            Layout.fillWidth: true
                        }
                        Label {
                            text: (linha.ehPasta ? "Pasta" : dialogo.tamanhoTexto(linha.fileSize)) + " · "
                                  + Qt.formatDateTime(linha.fileModified, "dd/MM/yyyy HH:mm")
                            elide: Text.ElideRight
                            font.pixelSize: AppTheme.light.bodySmall
                            color: AppTheme.light.surfaceVariantText
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
        Rectangle {
            color: AppTheme.light.outline
            implicitHeight: 1
            Layout.fillWidth: true
        }
        AppTextField {
            id: campoNome
            objectName: "nomeArquivo"
            visible: dialogo.salvar
            rotulo: "Nome do arquivo"
            Layout.fillWidth: true
            comprimentoMaximo: 255
            campo.onAccepted: dialogo.escolher()
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                text: "Tipo:"
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceVariantText
            }
            Label {
                objectName: "filtroArquivo"
                visible: dialogo.nameFilters.length <= 1
                text: dialogo.nameFilters.length > 0 ? dialogo.nameFilters[0] : "Todos os arquivos"
                wrapMode: Text.Wrap
                font.pixelSize: AppTheme.light.bodyMedium
                color: AppTheme.light.surfaceText
                Layout.fillWidth: true
            }
            ComboBox {
                visible: dialogo.nameFilters.length > 1
                model: dialogo.nameFilters
                currentIndex: dialogo.filtroAtual
                onActivated: (indice) => dialogo.filtroAtual = indice
                AnelFoco { mostrar: parent.visualFocus; radius: 4 }
                Layout.fillWidth: true
            }
        }
        Flow {
            id: botoes
            layoutDirection: Qt.RightToLeft
            spacing: 8
            Layout.fillWidth: true

            AppButton {
                objectName: "botaoEscolherArquivo"
                width: Math.min(implicitWidth, botoes.width)
                rotulo: dialogo.salvar ? "Salvar" : "Abrir"
                enabled: dialogo.salvar ? campoNome.text.trim() !== "" : String(dialogo.selectedFile) !== ""
                acao: dialogo.escolher
            }
            AppButton {
                objectName: "botaoCancelarArquivo"
                width: Math.min(implicitWidth, botoes.width)
                rotulo: "Cancelar"
                estilo: "text"
                acao: dialogo.reject
            }
        }
    }
}
