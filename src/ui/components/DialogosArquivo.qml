import QtQuick
import QtQuick.Dialogs
import Quenora.App
import Quenora.Ui

// The desktop's file dialog and the application's own, made together; `dialogo` is the one this
// session shows (the desktop's where its portal answers). Pages load this file by its URL, so the
// dialog modules are read with the first dialog and not before the first frame.
Item {
    id: par

    // The objectName of the dialog in use (how tests find it).
    property string nome
    property string titulo
    property var filtros: []
    property bool salvar: false
    readonly property var dialogo: Shell.dialogoNativo ? nativo : proprio

    signal aceito(url arquivo)
    signal recusado

    // Shows the dialog in use over `janela` (the desktop's dialog needs its parent window).
    function abrir(janela) {
        if (Shell.dialogoNativo)
            nativo.parentWindow = janela
        dialogo.open()
    }

    FileDialog {
        id: nativo
        objectName: Shell.dialogoNativo ? par.nome : ""
        title: par.titulo
        nameFilters: par.filtros
        fileMode: par.salvar ? FileDialog.SaveFile : FileDialog.OpenFile
        // Replacing a file is confirmed by the application, after the extension is added.
        options: FileDialog.DontConfirmOverwrite
        onAccepted: par.aceito(selectedFile)
        onRejected: par.recusado()
    }
    DialogoArquivo {
        id: proprio
        objectName: Shell.dialogoNativo ? "" : par.nome
        title: par.titulo
        nameFilters: par.filtros
        modo: par.salvar ? "salvar" : "abrir"
        onAccepted: par.aceito(selectedFile)
        onRejected: par.recusado()
    }
}
