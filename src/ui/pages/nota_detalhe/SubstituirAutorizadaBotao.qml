import QtQuick
import QtQuick.Layouts
import Quenora.App
import Quenora.Ui

// "Substituir nota" on an authorised note: opens the issuing form as its substitute, where the
// reason is chosen.
AppButton {
    required property var controlador

    objectName: "substituirAutorizada"
    visible: controlador.podeSubstituirAutorizada
    rotulo: "Substituir nota"
    icone: "find_replace"
    estilo: "outlined"
    larguraTotal: true
    acao: function () { controlador.substituirAutorizada() }
    Layout.fillWidth: true
}
