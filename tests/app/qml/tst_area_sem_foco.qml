import QtQuick
import QtQuick.Controls
import QtTest
import Quenora.App
import Quenora.Ui

Item {
    id: janela
    width: 390
    height: 844

    Component {
        id: paginaComCampo
        AreaSemFoco {
            anchors.fill: parent
            property alias campo: campo
            property alias botao: botao
            Page {
                anchors.fill: parent
                Column {
                    TextField {
                        id: campo
                        width: 300
                    }
                    Button {
                        id: botao
                        text: "Botão"
                    }
                }
            }
        }
    }

    TestCase {
        name: "AreaSemFoco"
        when: windowShown

        function test_tappingAnEmptyAreaRemovesTheFocusFromTheField() {
            const pagina = createTemporaryObject(paginaComCampo, janela)
            waitForRendering(pagina)
            mouseClick(pagina.campo)
            verify(pagina.campo.activeFocus)
            mouseClick(janela, 200, 600)
            verify(!pagina.campo.activeFocus)
            mouseClick(pagina.campo)
            verify(pagina.campo.activeFocus)
            // A button that takes no focus consumes its tap: the field keeps the focus.
            pagina.botao.focusPolicy = Qt.NoFocus
            mouseClick(pagina.botao)
            verify(pagina.campo.activeFocus)
        }
    }
}
