#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <optional>

#include "app/plataforma/dialogo_salvar_qml.h"

using namespace quenora;

using Resultado = std::optional<std::filesystem::path>;

// An environment variable restored (or unset again) when the object goes away.
class VariavelTemporaria {
  public:
    explicit VariavelTemporaria(const char* nome)
        : _nome(nome), _existia(qEnvironmentVariableIsSet(nome)), _valor(qgetenv(nome)) {}
    ~VariavelTemporaria() {
        if (_existia) {
            qputenv(_nome, _valor);
        } else {
            qunsetenv(_nome);
        }
    }
    VariavelTemporaria(const VariavelTemporaria&) = delete;
    VariavelTemporaria& operator=(const VariavelTemporaria&) = delete;

  private:
    const char* _nome;
    bool _existia;
    QByteArray _valor;
};

class DialogoSalvarTest : public QObject {
    Q_OBJECT

    // The domain's side: salvarComo on a worker thread.
    static std::future<Resultado> pedirEmOutraThread(DialogoSalvarQml& dialogo, const std::string& extensao) {
        return std::async(std::launch::async, [&dialogo, extensao] {
            return dialogo.salvarComo("Salvar como", "nfse_2026_03_01." + extensao, extensao);
        });
    }

  private slots:
    void theAnswerReachesTheWaitingWorkerWithItsExtension_data() {
        QTest::addColumn<QString>("escolhido");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("nome com a extensão") << "/tmp/destino/nota.pdf"
                                             << "/tmp/destino/nota.pdf";
        QTest::newRow("nome sem extensão") << "/tmp/destino/nota"
                                           << "/tmp/destino/nota.pdf";
        QTest::newRow("outra extensão") << "/tmp/destino/nota.txt"
                                        << "/tmp/destino/nota.txt.pdf";
    }
    void theAnswerReachesTheWaitingWorkerWithItsExtension() {
        QFETCH(QString, escolhido);
        QFETCH(QString, esperado);
        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        auto resultado = pedirEmOutraThread(dialogo, "pdf");
        QVERIFY(pedido.wait(5000));
        QCOMPARE(pedido.at(0).at(1).toString(), QStringLiteral("Salvar como"));
        QVERIFY(pedido.at(0).at(3).toUrl().toLocalFile().endsWith("/nfse_2026_03_01.pdf"));
        QCOMPARE(pedido.at(0).at(4).toString(), QStringLiteral("PDF (*.pdf)"));
        dialogo.responder(pedido.at(0).at(0).toInt(), QUrl::fromLocalFile(escolhido));
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(resultado.get(), Resultado(esperado.toStdString()));
    }

    // A fresh account may have no documents folder: the dialog then opens in the home folder,
    // where the chosen file can be written.
    void theDialogOpensInAFolderThatExists_data() {
        QTest::addColumn<bool>("comDocumentos");
        QTest::newRow("com a pasta Documentos") << true;
        QTest::newRow("sem a pasta Documentos") << false;
    }
    void theDialogOpensInAFolderThatExists() {
        QFETCH(bool, comDocumentos);
        QTemporaryDir home;
        const VariavelTemporaria homeAnterior("HOME");
        const VariavelTemporaria configAnterior("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toUtf8());
        const QString documentos = QDir(home.path()).filePath("Documents");
        if (comDocumentos) {
            QVERIFY(QDir().mkpath(documentos));
        }
        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        auto resultado = pedirEmOutraThread(dialogo, "pdf");
        QVERIFY(pedido.wait(5000));
        const QString esperada = comDocumentos ? documentos : home.path();
        QCOMPARE(pedido.at(0).at(2).toUrl().toLocalFile(), esperada);
        QCOMPARE(pedido.at(0).at(3).toUrl().toLocalFile(), QDir(esperada).filePath("nfse_2026_03_01.pdf"));
        QVERIFY(QFileInfo(esperada).isDir());
        dialogo.cancelar(pedido.at(0).at(0).toInt());
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }

    void cancellingAnswersNone() {
        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        auto resultado = pedirEmOutraThread(dialogo, "xml");
        QVERIFY(pedido.wait(5000));
        dialogo.cancelar(pedido.at(0).at(0).toInt());
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(resultado.get(), Resultado());
    }

    void closingTheApplicationReleasesAWaitingWorker() {
        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        auto resultado = pedirEmOutraThread(dialogo, "xml");
        QVERIFY(pedido.wait(5000));
        dialogo.cancelarTodos();
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(resultado.get(), Resultado());
    }

    void askingOnTheUiThreadIsRefused() {
        DialogoSalvarQml dialogo;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, dialogo.salvarComo("Salvar como", "a.pdf", "pdf"));
    }
};

QTEST_GUILESS_MAIN(DialogoSalvarTest)
#include "dialogo_salvar_test.moc"
