import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "/servicos": the active company's service catalogue and the way to the form.
Page {
    id: pagina
    objectName: "paginaServicos"

    required property var contexto
    readonly property var controlador: contexto.controlador

    function abrirFormulario(id) {
        Shell.navegador.push("/servicos/form", id === undefined ? {} : { "id": id })
    }

    function remover(id, descricao) {
        RemocaoHelper.confirmarRemocaoComNotas(pagina, "serviço", id, descricao,
                                               function (id, aoConcluir) { pagina.controlador.remover(id, aoConcluir) },
                                               null)
    }

    background: Rectangle {
        color: AppTheme.light.background
    }
    header: AppTitleBar {
        titulo: "Serviços"

        ToolButton {
            AnelFoco { mostrar: parent.visualFocus; recuo: 4; radius: width / 2 }
            objectName: "adicionarServico"
            Accessible.name: "Adicionar serviço"
            ToolTip.visible: hovered
            ToolTip.text: "Adicionar serviço"
            contentItem: Icone { nome: "add" }
            onClicked: pagina.abrirFormulario()
        }
    }
    footer: MainNavBar {
        indiceSelecionado: 3
    }

    Connections {
        target: pagina.contexto
        function onVisivelNovamente() { pagina.controlador.carregar() }
    }

    ListStateView {
        objectName: "listaServicos"
        anchors.fill: parent
        anchors.topMargin: 8
        modelo: pagina.controlador.servicos
        quantidade: pagina.controlador.quantidade
        carregando: pagina.controlador.carregando
        erro: pagina.controlador.erro
        tentarNovamente: function () { pagina.controlador.carregar() }
        mensagemCarregando: "Carregando serviços..."
        iconeVazio: "category"
        tituloVazio: "Nenhum serviço cadastrado"
        mensagemVazio: "Cadastre serviços para agilizar a emissão."
        acaoVazioRotulo: "Cadastrar serviço"
        acaoVazio: function () { pagina.abrirFormulario() }
        delegado: CartaoCatalogo {
            required property var servicoId
            required property string descricao
            required property string codigoNbs
            required property string valor

            objectName: "servico_" + servicoId
            width: ListView.view ? ListView.view.width : 0
            titulo: descricao
            subtitulo: "NBS: " + codigoNbs
            detalhe: valor
            rotuloAcoes: "Ações do serviço"
            onEditar: pagina.abrirFormulario(servicoId)
            onRemover: pagina.remover(servicoId, descricao)
        }
    }
}
