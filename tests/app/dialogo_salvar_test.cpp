/*
 * Tests a save dialog whose two halves live on different threads: a worker blocks inside
 * salvarComo while the UI thread receives the request as a signal and answers it. The tests play
 * the QML side, reading the request id, title, folder, suggested file and filter from a signal spy
 * and replying with that id through responder, cancelar or confirmarSubstituicao. The order is
 * fixed: create the spy, start the worker, wait for the signal, answer, then read the future.
 * Remembered folders live under a documents folder chosen by an environment variable, which each
 * change restores afterwards.
 */
#include <QDir>
#include <QFile>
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
    // Takes the old state at construction, so it has to be created before the variable is changed.
    // Whether the variable existed is kept separately, because qgetenv returns an empty value both
    // for an unset variable and for an empty one.
    explicit VariavelTemporaria(const char* nome)
        : _nome(nome), _existia(qEnvironmentVariableIsSet(nome)), _valor(qgetenv(nome)) {}
    ~VariavelTemporaria() {
        if (_existia) {
            qputenv(_nome, _valor);
        } else {
            qunsetenv(_nome);
        }
    }
    // Not copyable: a second object would restore the variable a second time, possibly over a
    // newer value.
    VariavelTemporaria(const VariavelTemporaria&) = delete;
    VariavelTemporaria& operator=(const VariavelTemporaria&) = delete;

  private:
    // The pointer is kept, not a copy of the text, so the name must outlive the object; the
    // callers pass string literals.
    const char* _nome;
    bool _existia;
    QByteArray _valor;
};

class DialogoSalvarTest : public QObject {
    Q_OBJECT

    // The domain's side: salvarComo on a worker thread.
    static std::future<Resultado> pedirEmOutraThread(DialogoSalvarQml& dialogo, const std::string& extensao) {
        // The dialog is captured by reference and must outlive the task, while the extension is
        // copied. The future returned by std::async waits for its task when destroyed, so a
        // request has to be answered before its scope ends or the test hangs there.
        return std::async(std::launch::async, [&dialogo, extensao] {
            return dialogo.salvarComo("Salvar como", "nfse_2026_03_01." + extensao, extensao);
        });
    }

    // The application's documents folder (where the last folders are kept) is a temporary one.
    QTemporaryDir _documentos;
    // Captured while the test object is built, before initTestCase changes the variable. Being
    // declared after the temporary folder, it is destroyed first, so the variable is restored
    // before the folder is deleted.
    VariavelTemporaria _documentosAnterior{"QUENORA_DOCUMENTS_DIR"};

  private slots:
    void initTestCase() {
        QVERIFY(_documentos.isValid());
        qputenv("QUENORA_DOCUMENTS_DIR", _documentos.path().toUtf8());
    }

    void theAnswerReachesTheWaitingWorkerWithItsExtension_data() {
        QTest::addColumn<QString>("escolhido");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("nome com a extensão") << "/tmp/destino/nota.pdf"
                                             << "/tmp/destino/nota.pdf";
        QTest::newRow("nome sem extensão") << "/tmp/destino/nota"
                                           << "/tmp/destino/nota.pdf";
        // A different extension is not replaced; the requested one is appended, so "nota.txt"
        // becomes "nota.txt.pdf".
        QTest::newRow("outra extensão") << "/tmp/destino/nota.txt"
                                        << "/tmp/destino/nota.txt.pdf";
    }
    void theAnswerReachesTheWaitingWorkerWithItsExtension() {
        QFETCH(QString, escolhido);
        QFETCH(QString, esperado);
        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        auto resultado = pedirEmOutraThread(dialogo, "pdf");
        // Waiting keeps this thread's event loop turning until the request arrives. Blocking on
        // the future here instead would stall both sides, since the answer comes from this thread.
        QVERIFY(pedido.wait(5000));
        QCOMPARE(pedido.at(0).at(1).toString(), QStringLiteral("Salvar como"));
        QVERIFY(pedido.at(0).at(3).toUrl().toLocalFile().endsWith("/nfse_2026_03_01.pdf"));
        QCOMPARE(pedido.at(0).at(4).toString(), QStringLiteral("PDF (*.pdf)"));
        // The id from the signal ties the answer to the waiting request.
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
        // Both variables are saved before they are redirected, and go back to their old values at
        // the end of each row.
        const VariavelTemporaria homeAnterior("HOME");
        const VariavelTemporaria configAnterior("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        // On Linux, Qt looks for a relocated documents folder in the user-dirs file under this
        // directory. Pointing it into the empty home keeps the machine's own settings out, leaving
        // "Documents" under HOME.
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
        // Cancelled just to release the worker; the dialog and its future are about to go out of
        // scope.
        dialogo.cancelar(pedido.at(0).at(0).toInt());
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }

    // A chosen file that exists is replaced only after "Substituir"; declining opens the dialog
    // again on that name, and another name is saved without asking.
    void anExistingFileIsReplacedOnlyWhenConfirmed_data() {
        QTest::addColumn<bool>("substituir");
        QTest::newRow("substituir") << true;
        QTest::newRow("escolher outro nome") << false;
    }
    void anExistingFileIsReplacedOnlyWhenConfirmed() {
        QFETCH(bool, substituir);
        QTemporaryDir destino;
        const QString existente = QDir(destino.path()).filePath("NFSe_12.pdf");
        QFile arquivo(existente);
        QVERIFY(arquivo.open(QIODevice::WriteOnly) && arquivo.write("%PDF") == 4);
        arquivo.close();

        DialogoSalvarQml dialogo;
        QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
        QSignalSpy substituicao(&dialogo, &DialogoSalvarQml::substituicaoSolicitada);
        auto resultado = pedirEmOutraThread(dialogo, "pdf");
        QVERIFY(pedido.wait(5000));
        const int id = pedido.at(0).at(0).toInt();
        // The name is given without its extension although the file on disk has one. The question
        // must still come up, so the extension is added before checking whether the file exists.
        dialogo.responder(id, QUrl::fromLocalFile(QDir(destino.path()).filePath("NFSe_12")));
        // Checked with no wait: the question is emitted inside responder itself.
        QCOMPARE(substituicao.count(), 1);
        QCOMPARE(substituicao.at(0).at(1).toString(), QStringLiteral("NFSe_12.pdf"));
        QCOMPARE(substituicao.at(0).at(2).toString(), destino.path());
        // The worker must still be blocked while the question is open; a short timeout is the
        // expected result here.
        QCOMPARE(resultado.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

        dialogo.confirmarSubstituicao(id, substituir);
        if (substituir) {
            QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
            QCOMPARE(resultado.get(), Resultado(existente.toStdString()));
            return;
        }
        // The spy waits for an emission that comes after this point, so the second request is
        // expected from the event loop and not from within confirmarSubstituicao. It carries the
        // same id, because the worker is still in its first call.
        QVERIFY(pedido.wait(5000));
        QCOMPARE(pedido.at(1).at(0).toInt(), id);
        QCOMPARE(pedido.at(1).at(2).toUrl().toLocalFile(), destino.path());
        QCOMPARE(pedido.at(1).at(3).toUrl().toLocalFile(), existente);
        QCOMPARE(resultado.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        const QString outro = QDir(destino.path()).filePath("NFSe_12_copia.pdf");
        dialogo.responder(id, QUrl::fromLocalFile(outro));
        // Still 1: the new name does not exist on disk, so no second question was asked.
        QCOMPARE(substituicao.count(), 1);
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(resultado.get(), Resultado(outro.toStdString()));
    }

    // Each kind of file opens where the last one of its kind went, also in the next run; a folder
    // since removed is not offered.
    void eachKindOpensInItsLastFolderBetweenRuns() {
        // A documents folder of its own, so folders remembered by the other tests cannot affect
        // this one.
        QTemporaryDir documentos;
        const VariavelTemporaria anterior("QUENORA_DOCUMENTS_DIR");
        qputenv("QUENORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        QTemporaryDir pastaPdf;
        {
            // Destroyed at the end of the block, so a later dialog can know the PDF folder only
            // from what was stored on disk.
            DialogoSalvarQml primeiraExecucao;
            QSignalSpy pedido(&primeiraExecucao, &DialogoSalvarQml::solicitado);
            auto resultado = pedirEmOutraThread(primeiraExecucao, "pdf");
            QVERIFY(pedido.wait(5000));
            primeiraExecucao.responder(pedido.at(0).at(0).toInt(),
                                       QUrl::fromLocalFile(QDir(pastaPdf.path()).filePath("a.pdf")));
            QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        }
        // Each call uses a new dialog, like a new run of the program, and cancels it after reading
        // the offered folder. It returns the folder for the caller to compare, as QCOMPARE cannot
        // be used inside a lambda that returns a value.
        const auto pastaOferecida = [](const std::string& extensao) {
            DialogoSalvarQml dialogo;
            QSignalSpy pedido(&dialogo, &DialogoSalvarQml::solicitado);
            auto resultado = pedirEmOutraThread(dialogo, extensao);
            const bool chegou = pedido.wait(5000);
            const QString pasta = chegou ? pedido.at(0).at(2).toUrl().toLocalFile() : QString();
            if (chegou) {
                dialogo.cancelar(pedido.at(0).at(0).toInt());
            }
            resultado.wait();
            return pasta;
        };
        QCOMPARE(pastaOferecida("pdf"), pastaPdf.path());
        // Nothing was saved as XML yet, so the PDF folder must not leak into this kind and the
        // initial folder is offered.
        QCOMPARE(pastaOferecida("xml"), DialogoSalvarQml::pastaInicial());
        QVERIFY(pastaPdf.remove());
        QCOMPARE(pastaOferecida("pdf"), DialogoSalvarQml::pastaInicial());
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
        // Takes no id: it releases whatever is waiting, and the worker gets the same empty result
        // as from a cancel.
        dialogo.cancelarTodos();
        QCOMPARE(resultado.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(resultado.get(), Resultado());
    }

    void askingOnTheUiThreadIsRefused() {
        DialogoSalvarQml dialogo;
        // Waiting here would block the very thread that has to deliver the answer, so the call
        // throws instead of deadlocking.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, dialogo.salvarComo("Salvar como", "a.pdf", "pdf"));
    }
};

QTEST_GUILESS_MAIN(DialogoSalvarTest)
#include "dialogo_salvar_test.moc"
