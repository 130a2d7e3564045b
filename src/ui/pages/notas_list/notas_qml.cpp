/*
 * Registers the controllers and the list model as anonymous QML types, version 1: QML can use the
 * instances that C++ hands it but cannot create its own.
 */
#include "ui/pages/notas_list/notas_qml.h"

#include <QtQml>

#include "ui/pages/nota_detalhe/envio_email_controller.h"
#include "ui/pages/nota_detalhe/nota_detalhe_controller.h"
#include "ui/pages/notas_list/notas_list_controller.h"
#include "ui/pages/notas_list/notas_list_model.h"

namespace quenora {

void registrarTiposNotas(const char* modulo) {
    qmlRegisterAnonymousType<NotasListController>(modulo, 1);
    qmlRegisterAnonymousType<NotasListModel>(modulo, 1);
    qmlRegisterAnonymousType<NotaDetalheController>(modulo, 1);
    qmlRegisterAnonymousType<EnvioEmailController>(modulo, 1);
}

}  // namespace quenora
