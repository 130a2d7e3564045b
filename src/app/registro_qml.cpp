/*
 * Loads the application's fonts and makes the C++ types known to the QML engine. The two functions
 * do not depend on each other, but both change state shared by the whole process: the font
 * database and default font in one, the QML type registry in the other. Type registration passes
 * one module name to the calls made here and to the per-area helpers, so the types registered here
 * end up under the same import.
 */
#include "app/registro_qml.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtDebug>
#include <QtQml>

#include "app/aplicacao.h"
#include "app/empresa_ativa_controller.h"
#include "app/empresas_model.h"
#include "app/routes/navegador.h"
#include "app/routes/pagina_contexto.h"
#include "ui/components/area_sem_foco.h"
#include "ui/components/controles_logica.h"
#include "ui/components/list_state_view_logica.h"
#include "ui/components/seletor_empresa_controller.h"
#include "ui/components/tabela_sugestoes.h"
#include "ui/mixins/rx_text_controller_sync.h"
#include "ui/pages/configuracao/configuracao_qml.h"
// Export screen.
#include "ui/pages/exportacao/exportacao_qml.h"
#include "ui/pages/tomadores/catalogo_qml.h"
#include "ui/pages/emissao/emissao_qml.h"
#include "ui/pages/notas_list/notas_qml.h"
#include "ui/pages/resumo/resumo_controller.h"

// The views' bytecode compiled with the library (src/app/CMakeLists.txt): naming its loader here
// keeps the linker from dropping it out of the static library. Outside any namespace, as Qt asks.
static void registrarQmlCompilado() {
    Q_INIT_RESOURCE(quenora_qmlcache);
}

namespace quenora {

// Needs a running QGuiApplication. A font that fails to load is only logged: the loop goes on and
// Qt falls back to another family when drawing.
void registrarFontes() {
    for (const char* fonte :
         {":/quenora/fontes/Roboto-Regular.ttf", ":/quenora/fontes/Roboto-Medium.ttf",
          ":/quenora/fontes/Roboto-Bold.ttf", ":/quenora/fontes/MaterialIcons-Regular.ttf"}) {
        // addApplicationFont returns an id from 0 up, or -1 on failure.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(fonte)) < 0) {
            qWarning("[registrarFontes] fonte não carregada: %s", fonte);
        }
    }
    QFont padrao(QStringLiteral("Roboto"));
    padrao.setPixelSize(14);
    QGuiApplication::setFont(padrao);
}

// Must run before a view that imports the module is loaded.
void registrarTiposQml(QQmlEngine& engine, Aplicacao& aplicacao) {
    registrarQmlCompilado();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const char* modulo = "Quenora.App";
    // The engine exposes this existing object without taking ownership, so it must outlive the
    // engine's use of it.
    qmlRegisterSingletonInstance(modulo, 1, 0, "Shell", &aplicacao);
    // Created by the engine at first use; the engine then owns and deletes it.
    qmlRegisterSingletonType<ControlesLogica>(
        modulo, 1, 0, "Logica", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ControlesLogica; });
    // Only the enum values are exposed; an attempt to create one in QML reports this text.
    qmlRegisterUncreatableMetaObject(EstadoLista::staticMetaObject, modulo, 1, 0, "EstadoLista",
                                     QStringLiteral("enumeração"));
    qmlRegisterType<TabelaSugestoes>(modulo, 1, 0, "TabelaSugestoes");
    qmlRegisterType<AreaSemFoco>(modulo, 1, 0, "AreaSemFoco");
    qmlRegisterType<RxTextControllerSync>(modulo, 1, 0, "RxTextControllerSync");
    // Anonymous types have no QML name: views can use objects handed over by C++, but cannot
    // create them.
    qmlRegisterAnonymousType<Navegador>(modulo, 1);
    qmlRegisterAnonymousType<DialogoSalvarQml>(modulo, 1);
    qmlRegisterAnonymousType<PaginaContexto>(modulo, 1);
    qmlRegisterAnonymousType<EmpresaAtivaController>(modulo, 1);
    qmlRegisterAnonymousType<EmpresasModel>(modulo, 1);
    qmlRegisterAnonymousType<SeletorEmpresaController>(modulo, 1);
    registrarTiposConfiguracao(modulo);
    // Export screen and the date picker.
    registrarTiposExportacao(modulo);
    registrarTiposCatalogo(modulo);
    registrarTiposEmissao(modulo);
    registrarTiposNotas(modulo);
    qmlRegisterAnonymousType<ResumoController>(modulo, 1);
}

}  // namespace quenora
