/*
 * Registers the two C++-owned types anonymously, so QML can use instances handed to it but not
 * create them, while the calendar is creatable as CalendarioMes 1.0.
 */
#include "ui/pages/exportacao/exportacao_qml.h"

#include <QtQml>

#include "ui/components/calendario_mes.h"
#include "ui/pages/exportacao/exportacao_controller.h"
#include "ui/pages/exportacao/historico_exportacoes_model.h"

namespace quenora {

void registrarTiposExportacao(const char* modulo) {
    qmlRegisterAnonymousType<ExportacaoController>(modulo, 1);
    qmlRegisterAnonymousType<HistoricoExportacoesModel>(modulo, 1);
    qmlRegisterType<CalendarioMes>(modulo, 1, 0, "CalendarioMes");
}

}  // namespace quenora
