import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/emissao": issuing an NFS-e. While issuing, the loading view names the step; after a
// success, the success view; otherwise the form. The state is the controller's.
Page {
    id: pagina
    objectName: "paginaEmissao"

    required property var contexto
    readonly property var controlador: contexto.controlador

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Emitir NFS-e"
        voltar: Shell.navegador.profundidade > 1
    }
    footer: MainNavBar {
        indiceSelecionado: 1
    }

    AppLoading {
        objectName: "emitindo"
        anchors.fill: parent
        visible: pagina.controlador.emitindo
        mensagem: pagina.controlador.etapa !== "" ? pagina.controlador.etapa : "Emitindo NFS-e..."
    }

    EmissaoSucessoView {
        objectName: "sucessoEmissao"
        anchors.fill: parent
        visible: !pagina.controlador.emitindo && pagina.controlador.sucesso
        controlador: pagina.controlador
    }

    // The form stays while an issue runs (hidden under the loading view), so a failure brings
    // it back as the user left it; after a success it is recreated from the controller's values.
    Loader {
        id: carregadorForm
        objectName: "carregadorFormEmissao"
        anchors.fill: parent
        active: !pagina.controlador.sucesso
        visible: !pagina.controlador.emitindo
        sourceComponent: EmissaoForm {
            controlador: pagina.controlador
        }
    }
}
