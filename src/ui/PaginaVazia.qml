import QtQuick
import QtQuick.Controls
import Quenora.App
import Quenora.Ui

// The page of a route whose screen a later version fills in: its title over an empty state.
Page {
    id: pagina

    required property var contexto

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: pagina.contexto.titulo
        voltar: pagina.contexto.indiceNavegacao < 0
    }
    footer: MainNavBar {
        visible: pagina.contexto.indiceNavegacao >= 0
        indiceSelecionado: pagina.contexto.indiceNavegacao
    }

    AppEmptyState {
        anchors.fill: parent
        icone: pagina.contexto.icone
        titulo: pagina.contexto.titulo
    }
}
