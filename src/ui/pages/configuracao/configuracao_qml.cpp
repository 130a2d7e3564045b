/*
 * Makes the configuration screen's C++ types known to QML under the module name passed in, version
 * 1, and has to run before QML that uses them is loaded.
 */
#include "ui/pages/configuracao/configuracao_qml.h"

#include <QtQml>

#include "ui/pages/configuracao/arquivo_selecionado.h"
#include "ui/pages/configuracao/backup_controller.h"
#include "ui/pages/configuracao/comparativo_campos_model.h"
#include "ui/pages/configuracao/configuracao_controller.h"
#include "ui/pages/configuracao/empresa_form_logica.h"
#include "ui/pages/configuracao/email_config_controller.h"

namespace quenora {

void registrarTiposConfiguracao(const char* modulo) {
    qmlRegisterAnonymousType<ConfiguracaoController>(modulo, 1);
    qmlRegisterAnonymousType<EmailConfigController>(modulo, 1);
    qmlRegisterAnonymousType<BackupController>(modulo, 1);
    // Unlike the anonymous types above, which QML can use but not create, these are instantiated
    // by name in QML.
    qmlRegisterType<ArquivoSelecionado>(modulo, 1, 0, "ArquivoSelecionado");
    qmlRegisterType<ComparativoCamposModel>(modulo, 1, 0, "ComparativoCamposModel");
    qmlRegisterType<EmpresaFormLogica>(modulo, 1, 0, "EmpresaFormLogica");
}

}  // namespace quenora
