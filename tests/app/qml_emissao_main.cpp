// Qt Quick Test runner for the issuing page against the sandbox: a real shell on a documents
// folder seeded with the test PKI's company (certificate in an in-memory secret store), one
// customer and one catalogue service, and sefin-sandbox on loopback. QML reaches the sandbox's
// fault programming through the context property `sandboxTeste`.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

#include "app/aplicacao.h"
#include "app/executor_dominio.h"
#include "app/registro_qml.h"
#include "data/db/companions.h"
#include "data/repositories/servico_repo.h"
#include "domain/emissao/cenario_emissao.h"
#include "support/sandbox_fixture.h"

using namespace quenora;
using namespace quenora::teste;

class SandboxParaQml : public QObject {
    Q_OBJECT

  public:
    explicit SandboxParaQml(SandboxSefin& sandbox) : _sandbox(sandbox) {}

    // The next send waits `ms` before the sandbox answers.
    Q_INVOKABLE void atrasarProximaEmissao(int ms) {
        FalhaSandbox falha;
        falha.rota = "emitir";
        falha.tipo = "atraso";
        falha.atraso = std::chrono::milliseconds(ms);
        _sandbox.programarFalha(falha);
    }
    // The next send is rejected with that code and description.
    Q_INVOKABLE void rejeitarProximaEmissao(const QString& codigo, const QString& descricao) {
        FalhaSandbox falha;
        falha.rota = "emitir";
        falha.tipo = "erro";
        falha.codigo = codigo.toStdString();
        falha.descricao = descricao.toStdString();
        _sandbox.programarFalha(falha);
    }

  private:
    SandboxSefin& _sandbox;
};

class ShellComSandbox : public QObject {
    Q_OBJECT

  public slots:
    void applicationAvailable() {
        qputenv("QUENORA_DOCUMENTS_DIR", _documentos.path().toUtf8());
        _sandbox = std::make_unique<SandboxSefin>();
        _sandbox->apontarConfiguracoes();
        std::shared_ptr<SecretStore> store;
        {
            Cenario cenario(_documentos.path().toStdString());
            const Empresa empresa = cenario.criarEmpresa();
            cenario.importarCertificado();
            cenario.criarTomador();
            auto servico = ServicosCompanion::insert(empresa.id, "Desenvolvimento de sistema sob encomenda",
                                                     "115021000", "010101");
            servico.valorPadraoCentavos = 150000;
            ServicoRepo(cenario.db).inserir(servico);
            store = cenario.store;
        }
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registrarFontes();
        PluginsPlataforma plugins;
        plugins.armazenamentoSeguro = store;
        _aplicacao = std::make_unique<Aplicacao>(plugins);
        _aplicacao->iniciar();
        _paraQml = std::make_unique<SandboxParaQml>(*_sandbox);
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        registrarTiposQml(*engine, *_aplicacao);
        engine->rootContext()->setContextProperty(QStringLiteral("sandboxTeste"), _paraQml.get());
    }

    void cleanupTestCase() { ExecutorDominio::aguardarOcioso(10000); }

  private:
    QTemporaryDir _documentos;
    std::unique_ptr<SandboxSefin> _sandbox;
    std::unique_ptr<Aplicacao> _aplicacao;
    std::unique_ptr<SandboxParaQml> _paraQml;
};

QUICK_TEST_MAIN_WITH_SETUP(emissao_qml, ShellComSandbox)

#include "qml_emissao_main.moc"
