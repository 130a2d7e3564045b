/*
 * Checks how the service registry ties registrations and instances to pages. Each test builds its
 * own RegistroServicos, registers types directly or inside executarBinding, sets the current page,
 * looks types up and then closes pages to see what remains. Two separate links are exercised: the
 * page whose binding made a registration, and the page that was current when the instance was
 * first built. Controllers write their hooks to a shared journal, while counters and weak pointers
 * show when instances are built and released.
 */
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/controlador.h"
#include "app/registro_servicos.h"

using namespace quenora;

namespace {

// Records its lifecycle hooks in a shared journal.
struct Diario {
    // Kept in call order, so comparing the whole vector checks the sequence of hooks as well as
    // their number.
    std::vector<std::string> eventos;
};

// Holds the journal by shared_ptr, so the test can still read the onClose entry after the
// controller itself has been destroyed.
struct ControladorA : Controlador {
    explicit ControladorA(std::shared_ptr<Diario> d) : diario(std::move(d)) {}
    void onInit() override { diario->eventos.push_back("A.onInit"); }
    void onClose() override { diario->eventos.push_back("A.onClose"); }
    std::shared_ptr<Diario> diario;
};

struct ControladorB : Controlador {
    explicit ControladorB(std::shared_ptr<Diario> d) : diario(std::move(d)) {}
    void onInit() override { diario->eventos.push_back("B.onInit"); }
    void onClose() override { diario->eventos.push_back("B.onClose"); }
    std::shared_ptr<Diario> diario;
};

struct Repo {
    // Tells instances apart: the tests put the build count or a fixed number here to see which
    // factory call produced the object.
    int origem = 0;
};

struct Servico {};

}  // namespace

class RegistroServicosTest : public QObject {
    Q_OBJECT

  private slots:
    // An instance given to put() runs onInit during the call and does not belong to the page
    // current at that moment. Closing page 1 therefore neither removes it nor runs onClose.
    void eagerInstanceInitialisesAtOnceAndSurvivesPages() {
        RegistroServicos registro;
        auto diario = std::make_shared<Diario>();
        registro.definirPaginaAtual(1);
        registro.put(std::make_shared<ControladorA>(diario));
        QCOMPARE(diario->eventos, std::vector<std::string>{"A.onInit"});
        auto antes = registro.find<ControladorA>();
        registro.fecharPagina(1);
        QCOMPARE(registro.find<ControladorA>(), antes);
        QCOMPARE(diario->eventos, std::vector<std::string>{"A.onInit"});
    }

    void recreatableBuiltWithoutPageIsNeverDisposed() {
        RegistroServicos registro;
        int construcoes = 0;
        registro.lazyPut<Repo>([&] { return std::make_shared<Repo>(Repo{++construcoes}); }, true);
        QCOMPARE(construcoes, 0);
        // No page is current at this first lookup, so the instance gets no owning page and closing
        // page 7 later cannot release it.
        auto repo = registro.find<Repo>();
        QCOMPARE(construcoes, 1);
        registro.definirPaginaAtual(7);
        registro.fecharPagina(7);
        QCOMPARE(registro.find<Repo>(), repo);
        QCOMPARE(construcoes, 1);
    }

    void recreatableBuiltUnderAPageIsRebuiltAfterThePageCloses() {
        RegistroServicos registro;
        int construcoes = 0;
        registro.lazyPut<Repo>([&] { return std::make_shared<Repo>(Repo{++construcoes}); }, true);
        registro.definirPaginaAtual(3);
        // Only a weak pointer is kept, since a strong one would hold the object alive and
        // expired() could not show that the registry let go.
        std::weak_ptr<Repo> primeiro = registro.find<Repo>();
        registro.fecharPagina(3);
        QVERIFY(primeiro.expired());
        // With the last argument true, closing the page drops the instance but keeps the factory.
        // The next lookup calls it again, so the counter goes from 1 to 2 and origem reads 2.
        QVERIFY(registro.registrado<Repo>());
        registro.definirPaginaAtual(std::nullopt);
        QCOMPARE(registro.find<Repo>()->origem, 2);
    }

    // With the last argument false, the registration made in page 5's binding ends with that page,
    // along with its instance. Compare the recreatable case above, where the registration stays.
    void pageScopedGoesWithItsRegistrationAndRunsOnClose() {
        RegistroServicos registro;
        auto diario = std::make_shared<Diario>();
        registro.executarBinding(5, [&] {
            registro.lazyPut<ControladorA>([diario] { return std::make_shared<ControladorA>(diario); },
                                           false);
        });
        registro.definirPaginaAtual(5);
        QVERIFY(diario->eventos.empty());  // lazy: nothing built before the first lookup
        std::weak_ptr<ControladorA> controlador = registro.find<ControladorA>();
        QCOMPARE(diario->eventos, std::vector<std::string>{"A.onInit"});
        registro.fecharPagina(5);
        QCOMPARE(diario->eventos, (std::vector<std::string>{"A.onInit", "A.onClose"}));
        QVERIFY(controlador.expired());
        QVERIFY(!registro.registrado<ControladorA>());
    }

    void unusedPageScopedRegistrationLeavesWithItsPage() {
        RegistroServicos registro;
        registro.executarBinding(
            9, [&] { registro.lazyPut<Servico>([] { return std::make_shared<Servico>(); }, false); });
        // Closing a page that did not make the registration must leave it alone; only page 9 takes
        // it away, even though no instance was ever built.
        registro.fecharPagina(8);
        QVERIFY(registro.registrado<Servico>());
        registro.fecharPagina(9);
        QVERIFY(!registro.registrado<Servico>());
    }

    // Later registrations of the same type are ignored whatever their kind, even while the first
    // is still unbuilt. The eager Repo{3} does not displace the waiting factory, so the lookup
    // yields 1.
    void firstRegistrationWins() {
        RegistroServicos registro;
        registro.lazyPut<Repo>([] { return std::make_shared<Repo>(Repo{1}); }, false);
        registro.lazyPut<Repo>([] { return std::make_shared<Repo>(Repo{2}); }, true);
        registro.put(std::make_shared<Repo>(Repo{3}));
        QCOMPARE(registro.find<Repo>()->origem, 1);
    }

    void closingAPageDisposesNewestFirstAndWorkInFlightKeepsItsInstance() {
        RegistroServicos registro;
        auto diario = std::make_shared<Diario>();
        registro.executarBinding(2, [&] {
            registro.lazyPut<ControladorA>([diario] { return std::make_shared<ControladorA>(diario); },
                                           false);
            registro.lazyPut<ControladorB>([diario] { return std::make_shared<ControladorB>(diario); },
                                           false);
        });
        registro.definirPaginaAtual(2);
        // Looked up only to build A before B; closing must then run in reverse, B before A.
        registro.find<ControladorA>();
        // This strong reference stands for work still running when the page closes: onClose has
        // run and the registration is gone, yet the object stays usable until emUso is released.
        auto emUso = registro.find<ControladorB>();
        registro.fecharPagina(2);
        QCOMPARE(diario->eventos,
                 (std::vector<std::string>{"A.onInit", "B.onInit", "B.onClose", "A.onClose"}));
        // Disposed by the registry, still alive for whoever holds it.
        QCOMPARE(emUso->diario, diario);
        QVERIFY(!registro.registrado<ControladorB>());
    }

    void instanceBelongsToThePageThatFirstLookedItUp() {
        RegistroServicos registro;
        registro.executarBinding(
            1, [&] { registro.lazyPut<Repo>([] { return std::make_shared<Repo>(); }, false); });
        registro.definirPaginaAtual(1);
        auto repo = registro.find<Repo>();
        // A page pushed above uses the same instance; closing it leaves the instance alone.
        registro.executarBinding(
            2, [&] { registro.lazyPut<Repo>([] { return std::make_shared<Repo>(Repo{9}); }, false); });
        // The registration from page 2's binding was ignored because page 1's came first, so this
        // lookup returns the existing instance and the Repo{9} factory never runs. Closing page 2
        // must not remove what page 1 owns.
        registro.definirPaginaAtual(2);
        QCOMPARE(registro.find<Repo>(), repo);
        registro.fecharPagina(2);
        QCOMPARE(registro.find<Repo>(), repo);
        registro.fecharPagina(1);
        QVERIFY(!registro.registrado<Repo>());
    }

    // find() throws std::logic_error for a type that was never registered, while
    // encontrarSeRegistrado() reports the same situation with a null pointer, for callers that can
    // do without the service.
    void lookingUpAnUnregisteredTypeIsAProgrammingError() {
        RegistroServicos registro;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registro.find<Servico>());
        QVERIFY(registro.encontrarSeRegistrado<Servico>() == nullptr);
    }
};

// The guiless main creates a QCoreApplication, so this test runs without a display.
QTEST_GUILESS_MAIN(RegistroServicosTest)
#include "registro_servicos_test.moc"
