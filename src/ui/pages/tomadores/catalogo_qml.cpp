/*
 * Registers the controllers and models of the customer and service screens as anonymous types in
 * major version 1 of the given module. QML cannot create them by name, but it can use the
 * properties and invokables of objects handed to it.
 */
#include "ui/pages/tomadores/catalogo_qml.h"

#include <QtQml>

#include "ui/pages/servicos/servico_form_controller.h"
#include "ui/pages/servicos/servicos_list_controller.h"
#include "ui/pages/servicos/servicos_model.h"
#include "ui/pages/tomadores/tomador_form_controller.h"
#include "ui/pages/tomadores/tomadores_list_controller.h"
#include "ui/pages/tomadores/tomadores_model.h"

namespace quenora {

void registrarTiposCatalogo(const char* modulo) {
    qmlRegisterAnonymousType<TomadoresListController>(modulo, 1);
    qmlRegisterAnonymousType<TomadorFormController>(modulo, 1);
    qmlRegisterAnonymousType<TomadoresModel>(modulo, 1);
    qmlRegisterAnonymousType<ServicosListController>(modulo, 1);
    qmlRegisterAnonymousType<ServicoFormController>(modulo, 1);
    qmlRegisterAnonymousType<ServicosModel>(modulo, 1);
}

}  // namespace quenora
