import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/tomadores": the active company's customers, the search, and the way to the form.
Page {
    id: pagina
    objectName: "paginaTomadores"

    required property var contexto
    readonly property var controlador: contexto.controlador

    function abrirFormulario(id) {
        Shell.navegador.push("/tomadores/form", id === undefined ? {} : { "id": id })
    }

    function remover(id, nome) {
        RemocaoHelper.confirmarRemocaoComNotas(pagina, "tomador", id, nome,
                                               function (id, aoConcluir) { pagina.controlador.remover(id, aoConcluir) },
                                               "O tomador foi mantido para preservar o histórico fiscal das notas "
                                               + "vinculadas. Inative-o apenas quando não houver notas associadas.")
    }

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Tomadores"

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "adicionarTomador"
            Accessible.name: "Adicionar tomador"
            ToolTip.visible: hovered
            ToolTip.text: "Adicionar tomador"
            contentItem: Icone { nome: "add" }
            onClicked: pagina.abrirFormulario()
        }
    }
    footer: MainNavBar {
        indiceSelecionado: 2
    }

    // Back from the form: the list shows what was saved.
    Connections {
        target: pagina.contexto
        function onVisivelNovamente() { pagina.controlador.carregar() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        AppTextField {
            id: busca
            objectName: "buscaTomadores"
            rotulo: "Buscar (nome ou documento)"
            aoMudar: function (texto) { pagina.controlador.filtrarDinamico(texto) }
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            sufixo: Icone {
                nome: "search"
                tamanho: 20
                color: AppTheme.light.surfaceVariantText
            }
        }

        ListStateView {
            objectName: "listaTomadores"
            Layout.fillWidth: true
            Layout.fillHeight: true
            modelo: pagina.controlador.tomadores
            quantidade: pagina.controlador.quantidade
            carregando: pagina.controlador.carregando
            erro: pagina.controlador.erro
            tentarNovamente: function () { pagina.controlador.carregar() }
            mensagemCarregando: "Carregando tomadores..."
            iconeVazio: "person"
            tituloVazio: "Nenhum tomador encontrado"
            mensagemVazio: "Cadastre um tomador para emitir notas."
            acaoVazioRotulo: "Cadastrar tomador"
            acaoVazio: function () { pagina.abrirFormulario() }
            delegado: CartaoCatalogo {
                required property var tomadorId
                required property string nomeRazaoSocial
                required property string documento

                objectName: "tomador_" + tomadorId
                width: ListView.view ? ListView.view.width : 0
                titulo: nomeRazaoSocial
                subtitulo: documento
                rotuloAcoes: "Ações do tomador"
                onEditar: pagina.abrirFormulario(tomadorId)
                onRemover: pagina.remover(tomadorId, nomeRazaoSocial)
            }
        }
    }
}
