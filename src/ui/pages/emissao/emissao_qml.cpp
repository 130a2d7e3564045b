/*
 * Registers the issuing screen's controllers as anonymous QML types under version 1, so QML can
 * use the instances that properties hand it but cannot create one by name.
 */
#include "ui/pages/emissao/emissao_qml.h"

#include <QtQml>

#include "ui/pages/emissao/emissao_controller.h"
#include "ui/pages/emissao/servico_selection_controller.h"
#include "ui/pages/emissao/tomador_selection_controller.h"

namespace quenora {

void registrarTiposEmissao(const char* modulo) {
    qmlRegisterAnonymousType<EmissaoController>(modulo, 1);
    qmlRegisterAnonymousType<TomadorSelectionController>(modulo, 1);
    qmlRegisterAnonymousType<ServicoSelectionController>(modulo, 1);
    qmlRegisterAnonymousType<GruposNotaController>(modulo, 1);
}

}  // namespace quenora
