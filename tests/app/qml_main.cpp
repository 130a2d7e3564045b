// Qt Quick Test runner for the shared controls: a real shell (registry, navigator, start-up
// registrations on a fresh documents folder) behind the QML singletons.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/registro_qml.h"
#include "dominio_qml_teste.h"

class ShellDeTeste : public QObject {
    Q_OBJECT

  public slots:
    void applicationAvailable() {
        qputenv("QUENORA_DOCUMENTS_DIR", _documentos.path().toUtf8());
        QQuickStyle::setStyle(QStringLiteral("Material"));
        quenora::registrarFontes();
        _aplicacao = std::make_unique<quenora::Aplicacao>(quenora::PluginsPlataforma{});
        _aplicacao->iniciar();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        quenora::registrarTiposQml(*engine, *_aplicacao);
        engine->rootContext()->setContextProperty(QStringLiteral("Dominio"), &_dominio);
    }

    void cleanupTestCase() { quenora::ExecutorDominio::aguardarOcioso(5000); }

  private:
    QTemporaryDir _documentos;
    std::unique_ptr<quenora::Aplicacao> _aplicacao;
    DominioQmlTeste _dominio;
};

QUICK_TEST_MAIN_WITH_SETUP(controles_qml, ShellDeTeste)

#include "qml_main.moc"
