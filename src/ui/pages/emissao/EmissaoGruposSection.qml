import QtQuick
import QtQuick.Layouts
import Quenora.App

// The issuing form's optional groups, each folded until opened.
ColumnLayout {
    id: raiz

    required property var controlador

    spacing: 16

    EmissaoSubstituicaoSection {
        grupos: raiz.controlador.grupos
        Layout.fillWidth: true
    }
    EmissaoTributacaoSection {
        grupos: raiz.controlador.grupos
        Layout.fillWidth: true
    }
    EmissaoDescontosSection {
        grupos: raiz.controlador.grupos
        Layout.fillWidth: true
    }
    EmissaoRetencoesFederaisSection {
        grupos: raiz.controlador.grupos
        Layout.fillWidth: true
    }
}
