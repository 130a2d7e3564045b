import QtQuick
import QtQuick.Controls
import Quenora.App
import Quenora.Ui

// Loading, then error, then the rows, else the empty state.
Item {
    id: raiz

    property var modelo: []
    property int quantidade: 0
    property bool carregando: false
    property string erro: ""
    property var tentarNovamente: null
    property string iconeVazio: "inbox"
    property string tituloVazio
    property string mensagemVazio
    property string acaoVazioRotulo
    property var acaoVazio: null
    property Component delegado
    property string mensagemCarregando

    readonly property int estado: Logica.estadoLista(carregando, erro, quantidade)

    AppLoading {
        anchors.fill: parent
        visible: raiz.estado === EstadoLista.Carregando
        mensagem: raiz.mensagemCarregando
    }
    AppErrorState {
        anchors.fill: parent
        visible: raiz.estado === EstadoLista.Erro
        mensagem: raiz.erro
        rotuloTentar: "Tentar novamente"
        tentar: raiz.tentarNovamente
    }
    // Keyboard: the list is one Tab stop; the arrows move the current row, whose own keys
    // (Enter and the like) get the key first. A row shows its ring while it is the current
    // row of the focused list (linhaAtivaPeloTeclado).
    ListView {
        id: lista
        objectName: "linhas"
        anchors.fill: parent
        visible: raiz.estado === EstadoLista.Lista
        clip: true
        model: visible ? raiz.modelo : null
        delegate: raiz.delegado
        ScrollBar.vertical: ScrollBar {}
        activeFocusOnTab: count > 0
        keyNavigationEnabled: true
        Keys.forwardTo: currentItem ? [currentItem] : []
        onActiveFocusChanged: {
            if (activeFocus && currentIndex < 0 && count > 0)
                currentIndex = 0
        }
    }
    AppEmptyState {
        anchors.fill: parent
        visible: raiz.estado === EstadoLista.Vazio
        icone: raiz.iconeVazio
        titulo: raiz.tituloVazio
        mensagem: raiz.mensagemVazio
        acaoRotulo: raiz.acaoVazioRotulo
        acao: raiz.acaoVazio
    }
}
