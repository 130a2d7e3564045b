// ExecutorDominio hands its callbacks back to the UI thread and releases them there, whether
// the work succeeded, failed or its receiver went away: what they hold (a QML function) may be
// copied and released on that thread only.
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "app/executor_dominio.h"

using namespace quenora;

namespace {

constexpr int kEsperaMs = 8000;

// Records the thread on which each copy that still held something was released.
struct Liberacoes {
    std::mutex mutex;
    std::vector<QThread*> threads;
};

class Sentinela {
  public:
    explicit Sentinela(std::shared_ptr<Liberacoes> registro) : _registro(std::move(registro)) {}
    Sentinela(const Sentinela&) = default;
    Sentinela(Sentinela&& outra) noexcept = default;
    Sentinela& operator=(const Sentinela&) = delete;
    Sentinela& operator=(Sentinela&&) = delete;
    ~Sentinela() {
        if (_registro) {
            std::lock_guard trava(_registro->mutex);
            _registro->threads.push_back(QThread::currentThread());
        }
    }

  private:
    std::shared_ptr<Liberacoes> _registro;
};

}  // namespace

class ExecutorDominioTest : public QObject {
    Q_OBJECT

  private slots:
    void retornosLiberadosNaThreadDaInterface_data() {
        QTest::addColumn<bool>("falhar");
        QTest::addColumn<bool>("receptorDestruido");
        QTest::newRow("sucesso") << false << false;
        QTest::newRow("falha") << true << false;
        QTest::newRow("receptor destruído") << false << true;
    }

    void retornosLiberadosNaThreadDaInterface() {
        QFETCH(bool, falhar);
        QFETCH(bool, receptorDestruido);
        auto registro = std::make_shared<Liberacoes>();
        auto receptor = std::make_unique<QObject>();
        int concluidos = 0;
        int falhas = 0;
        // Many at once, so some answers arrive while the pool still runs others.
        constexpr int kOperacoes = 200;
        for (int i = 0; i < kOperacoes; ++i) {
            Sentinela concluir(registro);
            Sentinela falhou(registro);
            ExecutorDominio::executar(
                receptor.get(),
                [falhar] {
                    if (falhar) {
                        throw std::runtime_error("falha");
                    }
                    return 1;
                },
                [concluir, &concluidos](int) { ++concluidos; },
                [falhou, &falhas](std::exception_ptr) { ++falhas; });
        }
        if (receptorDestruido) {
            receptor.reset();
        }
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));

        QCOMPARE(concluidos, receptorDestruido || falhar ? 0 : kOperacoes);
        QCOMPARE(falhas, falhar ? kOperacoes : 0);
        std::lock_guard trava(registro->mutex);
        QVERIFY(!registro->threads.empty());
        const auto foraDaInterface = std::count_if(registro->threads.begin(), registro->threads.end(),
                                                   [](QThread* t) { return t != QThread::currentThread(); });
        QCOMPARE(foraDaInterface, 0);
    }

    // An answer that starts more work is waited for too, to the end of the chain.
    void aguardarRespostasSegueOTrabalhoQueAsRespostasIniciam() {
        QObject receptor;
        int etapas = 0;
        std::function<void()> proxima = [&] {
            if (++etapas < 5) {
                ExecutorDominio::executar(
                    &receptor, [] {}, proxima);
            }
        };
        ExecutorDominio::executar(
            &receptor, [] {}, proxima);
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        QCOMPARE(etapas, 5);
    }
};

QTEST_MAIN(ExecutorDominioTest)
#include "executor_dominio_test.moc"
