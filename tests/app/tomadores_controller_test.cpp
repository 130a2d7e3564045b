// The customer screens' controllers on a real database file, with the CNPJ lookup against the
// sandbox (its built-in companies and its faults) and a debounce timer fired by hand.
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "core/validators/cnpj_validator.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/tomador_repo.h"
#include "services/cnpj/cnpj_ws_client.h"
#include "services/cnpj/cnpj_ws_service.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "support/cpf_teste.h"
#include "support/sandbox_fixture.h"
#include "temporizador_manual.h"
#include "teste_documentos.h"
#include "ui/pages/tomadores/tomador_form_controller.h"
#include "ui/pages/tomadores/tomadores_list_controller.h"

using namespace quenora;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds. It is longer than each limit in kTempos, so a lookup that times out
// still reports its end before the test gives up.
constexpr int kEsperaMs = 8000;
// Short enough for the time-out case, long enough for a loaded machine.
constexpr TemposHttp kTempos{3s, 3s, 1500ms};

// Keeps the answer of a callback. receber() captures this object's address, so it must stay in
// place, neither moved nor destroyed, until the callback has run.
struct Resultado {
    std::optional<bool> valor;
    std::function<void(bool)> receber() {
        return [this](bool v) { valor = v; };
    }
};

// Lets answers the domain executor still owes reach the controllers before a test reads them. A
// failure is recorded here but does not stop the caller.
void aguardarDominio() {
    QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
}

}  // namespace

// Each test builds its own Ambiente, with a fresh database and a fresh timer state, and opens a
// list or form controller on it. One sandbox serves the whole class and answers the CNPJ lookups.
// Typing only arms the timer, so a test fires it by hand or calls the lookup directly, waits for
// the answer and then checks the form, the repositories or the sandbox's request log.
class TomadoresControllerTest : public QObject {
    Q_OBJECT

    struct Ambiente {
        // Must stay first: it sets the documents folder before arquivoPadrao() is evaluated for
        // db, and being destroyed last it keeps the folder until the database object has been
        // released.
        DocumentosTemporarios documentos;
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        std::shared_ptr<TomadorRepo> tomadores = std::make_shared<TomadorRepo>(db);
        std::shared_ptr<NotaRepo> notas = std::make_shared<NotaRepo>(db);
        // Uses the short limits of kTempos so that the time-out case ends quickly. The name passed
        // last is the one the expected error messages quote, as in "Tempo limite na CNPJ.ws.".
        std::shared_ptr<CnpjWsService> cnpj = std::make_shared<CnpjWsService>(
            std::make_shared<const CnpjWsClient>(kTempos), nullptr, std::string("CNPJ.ws"));
        // Shared with the timer handed to each controller, so a test can still read the interval,
        // the pending action and the restart count. Controllers opened in the same Ambiente use
        // the same state: arming one replaces the pending action of the other.
        std::shared_ptr<TemporizadorManual::Estado> timer = std::make_shared<TemporizadorManual::Estado>();
        std::shared_ptr<TabelasOficiaisService> tabelas =
            std::make_shared<TabelasOficiaisService>(QUENORA_SOURCE_DIR "/assets");

        // Runs while the members are still alive, so queued domain work can finish before the
        // database and folder go away.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        Empresa criarEmpresa(const std::string& cnpj, const std::string& razao) {
            return empresas->criar(EmpresasCompanion::insert(cnpj, razao, "3550308", "contato@example.com"));
        }

        // Inserts through the repository, without the form's validation or masks, so the document
        // must be given as bare digits. The 1 is the CPF kind.
        std::int64_t criarTomador(std::int64_t empresaId, const std::string& documento,
                                  const std::string& nome) {
            return tomadores->inserir(TomadoresCompanion::insert(empresaId, documento, 1, nome, "Rua A", "1",
                                                                 "Centro", "3550308", "01001000", "SP"));
        }

        // Adds a note that refers to the customer, which is what makes a removal answer with a
        // count.
        void criarNota(std::int64_t empresaId, std::int64_t tomadorId) {
            auto dados = NotasCompanion::insert(empresaId, 2, "2025-01", tomadorId, "Consultoria",
                                                "115011000", "010601", 10000);
            dados.numeroDps = ++numeroDps;
            notas->inserir(dados);
        }
        // Incremented before use, so the notes of one Ambiente are numbered 1, 2 and so on and do
        // not share a number.
        std::int64_t numeroDps = 0;

        // Returns the list once its first load has finished and been applied, so tests can compare
        // quantidade() straight away.
        std::shared_ptr<TomadoresListController> abrirLista() {
            auto c = criarQObjectCompartilhado<TomadoresListController>(
                TomadoresListController::Servicos{tomadores, empresas, notas, tabelas},
                std::make_unique<TemporizadorManual>(timer));
            c->onInit();
            // QTRY_VERIFY needs a function returning void, hence the lambda. The zero time-out
            // makes aguardarOcioso a check instead of a wait, so the events between two attempts
            // keep being processed.
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(!c->carregando() && ExecutorDominio::aguardarOcioso(0), kEsperaMs);
            }();
            // An idle executor may still have answers on their way to the controller; this lets
            // them arrive.
            aguardarDominio();
            return c;
        }

        // Without an id the form is for a new customer; with one it loads that row. The wait after
        // onInit() lets the stored values arrive before the test reads or types anything.
        std::shared_ptr<TomadorFormController> abrirFormulario(
            std::optional<std::int64_t> id = std::nullopt) {
            auto c = criarQObjectCompartilhado<TomadorFormController>(
                TomadorFormController::Servicos{tomadores, empresas, cnpj, tabelas}, id,
                std::make_unique<TemporizadorManual>(timer));
            c->onInit();
            aguardarDominio();
            return c;
        }
    };

    // Turns the callback into a plain result. resultado lives on this stack frame, so the wait
    // must come before the return. A missing answer counts as false and is recorded as a failure
    // by the macro.
    static bool salvar(TomadorFormController& c) {
        Resultado resultado;
        c.salvar(resultado.receber());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(resultado.valor.has_value(), kEsperaMs); }();
        return resultado.valor.value_or(false);
    }

    // Runs a lookup to its end.
    static void buscar(TomadorFormController& c) {
        bool fim = false;
        // Calls the lookup directly, without the debounce timer, and passes the document without
        // its mask. The callback has to come after a failed lookup too, because falhasDaBusca()
        // waits through this same helper.
        c.buscarPorCnpj(CnpjValidator::sanitize(c.documento().toStdString()), [&] { fim = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fim, kEsperaMs);
    }

    // Fills a form that saves, so a test can spoil one field and know which one caused the
    // refusal. Several values are deliberately not in stored form: the masked CPF and CEP, the
    // lower-case state and the blanks around the e-mail. salvarNovoEEditar() checks what they
    // become.
    static void preencherValido(TomadorFormController& c) {
        // The kinds used throughout these tests are 1 for CPF, 2 for CNPJ and 3 for a customer
        // abroad.
        c.definirTipoDocumento(1);
        c.onDocumentoChanged(QStringLiteral("529.982.247-25"));
        c.definirCampo(QStringLiteral("nomeRazaoSocial"), QStringLiteral("Maria da Silva"));
        c.definirCampo(QStringLiteral("logradouro"), QStringLiteral("Rua Augusta"));
        c.definirCampo(QStringLiteral("numero"), QStringLiteral("1500"));
        c.definirCampo(QStringLiteral("bairro"), QStringLiteral("Consolação"));
        c.definirCampo(QStringLiteral("codigoMunicipioIbge"), QStringLiteral("3550308"));
        c.definirCampo(QStringLiteral("uf"), QStringLiteral("sp"));
        c.definirCampo(QStringLiteral("cep"), QStringLiteral("01305-000"));
        c.definirCampo(QStringLiteral("email"), QStringLiteral(" maria@example.com "));
    }

    // One server for the whole class: created in initTestCase(), stopped in cleanupTestCase().
    // Tests that count requests should therefore compare with a count taken at their start and not
    // with zero.
    std::unique_ptr<teste::SandboxSefin> _sandbox;

    // Arranges for the CNPJ route to misbehave. Call it before the lookup starts; init() removes
    // the fault before the next test or row.
    void programar(const std::string& tipo, std::optional<std::chrono::milliseconds> atraso = std::nullopt) {
        teste::FalhaSandbox falha;
        falha.rota = "cnpj";
        falha.tipo = tipo;
        falha.atraso = atraso;
        _sandbox->programarFalha(falha);
    }

    // Counts the logged requests on the CNPJ route; requests on other routes add nothing.
    std::size_t consultasCnpj() {
        std::size_t n = 0;
        for (const auto& r : _sandbox->requisicoes()) {
            n += r.at("rota") == "cnpj" ? 1 : 0;
        }
        return n;
    }

  private slots:
    // Qt Test calls this once before the tests, so the settings already point to the sandbox when
    // the first Ambiente builds its CNPJ client.
    void initTestCase() {
        _sandbox = std::make_unique<teste::SandboxSefin>();
        _sandbox->apontarConfiguracoes();
    }
    void cleanupTestCase() { _sandbox.reset(); }
    // Qt Test calls this before each test and also before each data row, so the fault of one row
    // cannot reach the next.
    void init() { _sandbox->limparFalhas(); }

    // ---- list ----------------------------------------------------------------------------

    void listaBuscaComDebounceLimitadaA20() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        // Inserted from 25 down to 1, so the ascending order checked below has to come from
        // sorting.
        for (int i = 25; i >= 1; --i) {
            // The helper takes the nine digits before the check digits: seven fixed ones plus the
            // padded number, such as 100000001 for i = 1. The padding in the name makes text order
            // agree with numeric order, with "Cliente 02" before "Cliente 10".
            a.criarTomador(
                empresa.id,
                teste::cpfValido("1000000" + QString::number(i).rightJustified(2, '0').toStdString()),
                "Cliente " + QString::number(i).rightJustified(2, '0').toStdString());
        }
        // Differs from the others in two ways used below: its name starts in lower case, and its
        // document contains 987654.
        a.criarTomador(empresa.id, teste::cpfValido("987654321"), "beta minúsculo");
        auto lista = a.abrirLista();
        // 25 plus 1: without a search text the limit of 20 does not apply.
        QCOMPARE(lista->quantidade(), 26);
        // Byte order: upper case before lower case.
        QCOMPARE(lista->lista().front().nomeRazaoSocial, std::string("Cliente 01"));
        QCOMPARE(lista->lista().back().nomeRazaoSocial, std::string("beta minúsculo"));

        // Nothing happens until the timer fires 350 ms after the last change.
        lista->filtrarDinamico(QStringLiteral("Cli"));
        // Replaces the pending action of the first call, so one firing searches for the last text
        // alone.
        lista->filtrarDinamico(QStringLiteral("Cliente"));
        QCOMPARE(a.timer->intervalo, std::optional(350ms));
        QCOMPARE(lista->filtro(), QString());
        QCOMPARE(lista->quantidade(), 26);
        QVERIFY(a.timer->disparar());
        QCOMPARE(lista->filtro(), QStringLiteral("Cliente"));
        // 25 names match, but a search shows at most 20, so the last one shown is "Cliente 20".
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 20, kEsperaMs);
        QCOMPARE(lista->lista().back().nomeRazaoSocial, std::string("Cliente 20"));

        // The document's digits are searched too; a search that finds nothing is empty.
        lista->filtrarDinamico(QStringLiteral("987654"));
        QVERIFY(a.timer->disparar());
        // The other documents start with 1000000, so one customer matches.
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 1, kEsperaMs);
        lista->filtrarDinamico(QStringLiteral("ninguém"));
        QVERIFY(a.timer->disparar());
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 0, kEsperaMs);
        // A search without results is an ordinary empty list, not an error.
        QCOMPARE(lista->erro(), QString());

        // Clearing the search lists them all again.
        lista->filtrarDinamico(QString());
        QVERIFY(a.timer->disparar());
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 26, kEsperaMs);
    }

    // Checks both outcomes of remover(): with notes the customer stays active and the answer is
    // their number; without notes it is deactivated and the answer is empty.
    void remocaoContaAsNotas() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto comNotas = a.criarTomador(empresa.id, "52998224725", "Com Notas");
        const auto semNotas = a.criarTomador(empresa.id, "11144477735", "Sem Notas");
        a.criarNota(empresa.id, comNotas);
        a.criarNota(empresa.id, comNotas);
        auto lista = a.abrirLista();
        QCOMPARE(lista->quantidade(), 2);

        // The outer optional says whether the callback has run and the inner one is the answer, so
        // "no notes" is not mistaken for "no answer yet".
        std::optional<std::optional<std::int64_t>> resposta;
        lista->remover(comNotas, [&](std::optional<std::int64_t> n) { resposta = n; });
        QTRY_VERIFY_WITH_TIMEOUT(resposta.has_value(), kEsperaMs);
        QCOMPARE(*resposta, std::optional<std::int64_t>(2));
        QVERIFY(a.tomadores->obterPorId(comNotas)->ativo);

        // Cleared so that the next wait cannot be satisfied by the first answer.
        resposta.reset();
        lista->remover(semNotas, [&](std::optional<std::int64_t> n) { resposta = n; });
        QTRY_VERIFY_WITH_TIMEOUT(resposta.has_value(), kEsperaMs);
        QCOMPARE(*resposta, std::optional<std::int64_t>());
        // Inactive, still readable by id, gone from the list (reloaded before the answer).
        QCOMPARE(a.tomadores->obterPorId(semNotas)->ativo, false);
        QCOMPARE(lista->quantidade(), 1);
        QCOMPARE(lista->lista().front().id, comNotas);
    }

    // The list must follow a change of the active company made in the repository, with no call to
    // the list itself.
    void trocaDeEmpresaRecarregaALista() {
        Ambiente a;
        const auto primeira = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto segunda = a.criarEmpresa("45997418000153", "Alfa Consultoria ME");
        a.criarTomador(primeira.id, "52998224725", "Da Primeira");
        a.criarTomador(segunda.id, "11144477735", "Da Segunda");
        // Gives the second company two customers against one, so the change of company shows in
        // the count.
        a.criarTomador(segunda.id, "12345678909", "Outra da Segunda");
        // Sets the starting company explicitly, so the test does not depend on which one is active
        // after two are created.
        a.empresas->definirAtiva(primeira.id);
        auto lista = a.abrirLista();
        QCOMPARE(lista->quantidade(), 1);
        a.empresas->definirAtiva(segunda.id);
        QTRY_COMPARE_WITH_TIMEOUT(lista->quantidade(), 2, kEsperaMs);
        lista->onClose();
    }

    // ---- lookup --------------------------------------------------------------------------

    void documentoComDebounceSoParaCnpjValido() {
        Ambiente a;
        auto form = a.abrirFormulario();
        // The sandbox serves the whole class, so later counts are compared with this one.
        const auto antes = consultasCnpj();

        // CPF selected: a CNPJ's digits stay as typed (no CPF mask), nothing is looked up.
        form->onDocumentoChanged(QStringLiteral("11222333000181"));
        QCOMPARE(form->documento(), QStringLiteral("11222333000181"));
        QCOMPARE(form->podeBuscarCnpj(), false);
        // No call to reiniciar() yet: the timer state is new in this Ambiente, so zero is exact.
        QCOMPARE(a.timer->reinicios, 0);

        form->definirTipoDocumento(2);
        // A wrong check digit, an incomplete number: no button, no timer.
        form->onDocumentoChanged(QStringLiteral("11222333000182"));
        // The mask is applied even to a wrong number. For 112223330001 the weighted sum is 102,
        // remainder 3 by 11, giving 8; the second sum is 120, remainder 10, giving 1. The check
        // digits are 81, so 82 is refused.
        QCOMPARE(form->documento(), QStringLiteral("11.222.333/0001-82"));
        QCOMPARE(form->podeBuscarCnpj(), false);
        // 13 of the 14 characters.
        form->onDocumentoChanged(QStringLiteral("1122233300018"));
        QCOMPARE(form->podeBuscarCnpj(), false);
        QCOMPARE(a.timer->reinicios, 0);

        // A complete valid CNPJ arms the 600 ms timer; the next keystroke cancels it.
        form->onDocumentoChanged(QStringLiteral("11.222.333/0001-81"));
        QCOMPARE(form->podeBuscarCnpj(), true);
        QCOMPARE(a.timer->intervalo, std::optional(600ms));
        // The timer object belongs to the controller, so the test looks at the shared state to see
        // that an action is pending.
        QVERIFY(static_cast<bool>(a.timer->acao));
        form->onDocumentoChanged(QStringLiteral("11.222.333/0001-8"));
        QVERIFY(!a.timer->acao);
        // Up to here the valid number only armed the timer: not one request has left.
        QCOMPARE(consultasCnpj(), antes);

        // Fired, it fills the form from the sandbox's company.
        form->onDocumentoChanged(QStringLiteral("11222333000181"));
        // Created before the timer fires; otherwise the signal for the start of the lookup would
        // be missed.
        QSignalSpy busy(form.get(), &TomadorFormController::buscandoCnpjChanged);
        QVERIFY(a.timer->disparar());
        // disparar() runs the action in this same call, so the busy state is already visible
        // without waiting.
        QCOMPARE(form->buscandoCnpj(), true);
        QTRY_COMPARE_WITH_TIMEOUT(form->buscandoCnpj(), false, kEsperaMs);
        // One signal for the start and one for the end.
        QCOMPARE(busy.count(), 2);
        // Exactly one request, although the valid CNPJ was typed twice: the first timer was
        // cancelled before it fired.
        QCOMPARE(consultasCnpj(), antes + 1);
        QCOMPARE(form->documento(), QStringLiteral("11.222.333/0001-81"));
        QCOMPARE(form->tipoDocumento(), 2);
        QCOMPARE(form->nomeRazaoSocial(), QStringLiteral("EMPRESA TESTE LTDA"));
        QCOMPARE(form->logradouro(), QStringLiteral("RUA DAS FLORES"));
        QCOMPARE(form->numero(), QStringLiteral("100"));
        QCOMPARE(form->complemento(), QStringLiteral("SALA 2"));
        QCOMPARE(form->bairro(), QStringLiteral("CENTRO"));
        QCOMPARE(form->cep(), QStringLiteral("88010000"));
        QCOMPARE(form->uf(), QStringLiteral("SC"));
        QCOMPARE(form->codigoMunicipioIbge(), QStringLiteral("4205407"));
        QCOMPARE(form->email(), QStringLiteral("contato@empresateste.com.br"));
        QCOMPARE(form->cnpjErro(), QString());
        // Values filled in by the lookup count as unsaved changes, just like typed ones.
        QCOMPARE(form->alteracoesPendentes(), true);
    }

    // A field the user typed wins over the answer. The notice names the kept fields whose text
    // differs from what the lookup returned.
    void buscaPreencheSoOsCamposVaziosEDizQuaisManteve() {
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirTipoDocumento(2);
        // Typed before the lookup and different from the answer, so this field and the next one
        // are kept and named in the notice.
        form->definirCampo(QStringLiteral("nomeRazaoSocial"), QStringLiteral("Flores (matriz)"));
        form->definirCampo(QStringLiteral("bairro"), QStringLiteral("Trindade"));
        // Typed equal to the answer: nothing to tell.
        form->definirCampo(QStringLiteral("uf"), QStringLiteral("sc"));
        form->onDocumentoChanged(QStringLiteral("11222333000181"));
        buscar(*form);
        QCOMPARE(form->nomeRazaoSocial(), QStringLiteral("Flores (matriz)"));
        QCOMPARE(form->bairro(), QStringLiteral("Trindade"));
        QCOMPARE(form->logradouro(), QStringLiteral("RUA DAS FLORES"));
        QCOMPARE(form->complemento(), QStringLiteral("SALA 2"));
        QCOMPARE(form->cep(), QStringLiteral("88010000"));
        // UF is not named: the typed "sc" and the answer's "SC" count as equal.
        QCOMPARE(form->cnpjAviso(),
                 QStringLiteral("Mantidos os campos já preenchidos: Nome / Razão social, Bairro."));

        // Another CNPJ replaces what the lookup filled (its complement and e-mail are absent,
        // so they are cleared) and still keeps what was typed.
        form->definirCampo(QStringLiteral("numero"), QStringLiteral("12A"));
        // The number had been filled in as 100 by the first lookup. Retyped as 12A it becomes the
        // user's own value, so the second lookup leaves it alone.
        form->onDocumentoChanged(QStringLiteral("11444777000161"));
        // Changing the document removes the notice of the previous lookup before a new one starts.
        QCOMPARE(form->cnpjAviso(), QString());
        buscar(*form);
        QCOMPARE(form->logradouro(), QStringLiteral("AVENIDA PAULISTA"));
        // The first lookup had put SALA 2 here. The field belongs to the lookup and not to the
        // user, so an answer without a complement empties it.
        QCOMPARE(form->complemento(), QString());
        QCOMPARE(form->email(), QString());
        QCOMPARE(form->cep(), QStringLiteral("01310100"));
        QCOMPARE(form->numero(), QStringLiteral("12A"));
        QCOMPARE(form->nomeRazaoSocial(), QStringLiteral("Flores (matriz)"));
        // Número was typed last but stands between the other two: the names do not follow the
        // order of typing.
        QCOMPARE(form->cnpjAviso(),
                 QStringLiteral("Mantidos os campos já preenchidos: Nome / Razão social, Número, Bairro."));
    }

    // An incomplete CEP does not spoil the lookup. The other fields are filled, the CEP stays
    // empty and its message goes under that field, not under the document.
    void cepIncompletoNaRespostaPreencheORestoEPedeOCep() {
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirTipoDocumento(2);
        form->onDocumentoChanged(QStringLiteral("33815606000134"));
        buscar(*form);
        QCOMPARE(form->cnpjErro(), QString());
        QCOMPARE(form->nomeRazaoSocial(), QStringLiteral("CEP INCOMPLETO LTDA"));
        QCOMPARE(form->logradouro(), QStringLiteral("RUA DOS ANDRADAS"));
        QCOMPARE(form->codigoMunicipioIbge(), QStringLiteral("4205407"));
        QCOMPARE(form->cep(), QString());
        QCOMPARE(form->errosCampos().value(QStringLiteral("cep")).toString(),
                 QStringLiteral("CEP incompleto: digite os 8 dígitos."));
        // Eight digits are enough, with or without the hyphen, and the message goes without a
        // save.
        form->definirCampo(QStringLiteral("cep"), QStringLiteral("88010-001"));
        QVERIFY(!form->errosCampos().contains(QStringLiteral("cep")));
    }

    void falhasDaBusca_data() {
        QTest::addColumn<QString>("cnpj");
        // Empty when no fault is programmed: the case then depends on how the sandbox answers that
        // particular CNPJ.
        QTest::addColumn<QString>("falha");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("não encontrado") << "45723174000110"
                                        << ""
                                        << "CNPJ não encontrado na Receita Federal.";
        QTest::newRow("429") << "11222333000181"
                             << "429"
                             << "Muitas consultas em pouco tempo.";
        // The sandbox holds the answer for 4 s, longer than any limit in kTempos, so the client
        // gives up first.
        QTest::newRow("tempo esgotado") << "11222333000181"
                                        << "travar"
                                        << "Tempo limite na CNPJ.ws.";
        QTest::newRow("sem conexão") << "11222333000181"
                                     << "soltar"
                                     << "Não foi possível conectar à CNPJ.ws.";
        QTest::newRow("resposta inesperada") << "11222333000181"
                                             << "jsonMalformado"
                                             << "Resposta inesperada da CNPJ.ws.";
        QTest::newRow("erro do servidor") << "11222333000181"
                                          << "vazio500"
                                          << "Erro ao consultar CNPJ.";
        // Unlike an incomplete CEP, an incomplete municipality code rejects the whole answer, and
        // nothing is filled in.
        QTest::newRow("IBGE incompleto")
            << "98765432000198"
            << ""
            << "Código IBGE do município retornado pela CNPJ.ws está incompleto.";
    }

    void falhasDaBusca() {
        QFETCH(QString, cnpj);
        QFETCH(QString, falha);
        QFETCH(QString, mensagem);
        if (!falha.isEmpty()) {
            // Only the hanging answer needs a duration; the other faults are programmed without
            // one.
            programar(falha.toStdString(),
                      falha == QLatin1String("travar") ? std::optional(4s) : std::nullopt);
        }
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirTipoDocumento(2);
        form->onDocumentoChanged(cnpj);
        buscar(*form);
        // One line under the field, the message alone; the form stays as it was and usable.
        QCOMPARE(form->cnpjErro(), mensagem);
        QCOMPARE(form->buscandoCnpj(), false);
        // A failed lookup must not leave part of an answer in the form.
        QCOMPARE(form->nomeRazaoSocial(), QString());
        // The document is still a valid CNPJ, so the user can try again.
        QCOMPARE(form->podeBuscarCnpj(), true);
        // The next keystroke clears the message.
        form->onDocumentoChanged(cnpj.left(13));
        // Without its last character the number is incomplete, so no new lookup is armed while the
        // old message goes.
        QCOMPARE(form->cnpjErro(), QString());
    }

    // A NetworkException shows its own text to the user. Any other exception gets a general
    // message, so internal text such as "x" does not reach the screen.
    void falhaForaDaFamiliaTemMensagemPropria() {
        QCOMPARE(TomadorFormController::mensagemDaBusca(std::make_exception_ptr(std::runtime_error("x"))),
                 std::string("Erro inesperado ao consultar CNPJ."));
        QCOMPARE(TomadorFormController::mensagemDaBusca(
                     std::make_exception_ptr(NetworkException("Muitas consultas em pouco tempo."))),
                 std::string("Muitas consultas em pouco tempo."));
    }

    // An answer belongs to the document that asked for it. If the user edits the number while the
    // lookup is running, the late answer is dropped without values or an error.
    void respostaDepoisDeMudarODocumentoEhDescartada() {
        // Long enough to edit the document while the lookup is pending, and short enough to stay
        // under the 1500 ms limit, so a real answer arrives and has to be discarded.
        programar("atraso", 800ms);
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirTipoDocumento(2);
        form->onDocumentoChanged(QStringLiteral("11222333000181"));
        bool fim = false;
        form->buscarPorCnpj("11222333000181", [&] { fim = true; });
        QCOMPARE(form->buscandoCnpj(), true);
        // One character short, so this edit does not start a lookup of its own.
        form->onDocumentoChanged(QStringLiteral("11.444.777/0001-6"));
        // The end callback runs for a discarded answer as well; a caller waiting for it would hang
        // otherwise.
        QTRY_VERIFY_WITH_TIMEOUT(fim, kEsperaMs);
        QCOMPARE(form->buscandoCnpj(), false);
        QCOMPARE(form->nomeRazaoSocial(), QString());
        QCOMPARE(form->documento(), QStringLiteral("11.444.777/0001-6"));
        QCOMPARE(form->cnpjErro(), QString());
    }

    // ---- save ----------------------------------------------------------------------------

    void validacaoAoSalvar_data() {
        QTest::addColumn<int>("tipo");
        // Holds only the fields that differ from preencherValido(), which the test fills in first.
        QTest::addColumn<QVariantMap>("campos");
        QTest::addColumn<QVariantMap>("erros");
        // All the messages come together, so validation does not stop at the first bad field. The
        // complement and e-mail are not required and are not listed.
        QTest::newRow("tudo vazio") << 1 << QVariantMap{{"documento", ""},  {"nomeRazaoSocial", ""},
                                                        {"logradouro", ""}, {"numero", ""},
                                                        {"bairro", ""},     {"codigoMunicipioIbge", ""},
                                                        {"uf", ""},         {"cep", ""}}
                                    << QVariantMap{{"documento", "CPF é obrigatório"},
                                                   {"nomeRazaoSocial", "Nome / Razão social é obrigatório"},
                                                   {"logradouro", "Logradouro é obrigatório"},
                                                   {"numero", "Número é obrigatório"},
                                                   {"bairro", "Bairro é obrigatório"},
                                                   {"codigoMunicipioIbge", "Código IBGE é obrigatório"},
                                                   {"uf", "UF é obrigatório"},
                                                   {"cep", "CEP é obrigatório"}};
        // For 529982247 the weighted sums are 295, remainder 9 by 11, and 347, remainder 6, giving
        // check digits 2 and 5. An ending of 24 is therefore wrong.
        QTest::newRow("CPF inválido") << 1 << QVariantMap{{"documento", "529.982.247-24"}}
                                      << QVariantMap{{"documento", "CPF inválido"}};
        QTest::newRow("CNPJ com dígito errado") << 2 << QVariantMap{{"documento", "11.222.333/0001-82"}}
                                                << QVariantMap{{"documento", "CNPJ inválido"}};
        // No field is replaced: the valid CPF from preencherValido() stays, and changing the kind
        // alone makes it invalid.
        QTest::newRow("CPF válido com CNPJ escolhido")
            << 2 << QVariantMap{} << QVariantMap{{"documento", "CNPJ inválido"}};
        QTest::newRow("IBGE de 6 dígitos")
            << 1 << QVariantMap{{"codigoMunicipioIbge", "355030"}}
            << QVariantMap{{"codigoMunicipioIbge", "Código IBGE deve ter 7 dígitos"}};
        QTest::newRow("CEP de 7 dígitos")
            << 1 << QVariantMap{{"cep", "0130500"}} << QVariantMap{{"cep", "CEP deve ter 8 dígitos"}};
        QTest::newRow("UF de uma letra")
            << 1 << QVariantMap{{"uf", "S"}}
            << QVariantMap{{"uf", "UF inválida: use a sigla de um estado brasileiro (ex.: SP)."}};
        // Two letters, so the length is right: the value is checked against the list of states and
        // gets the same message as a single letter.
        QTest::newRow("UF que não existe")
            << 1 << QVariantMap{{"uf", "XX"}}
            << QVariantMap{{"uf", "UF inválida: use a sigla de um estado brasileiro (ex.: SP)."}};
        // The message repeats the refused character, so the user can find it in the text.
        QTest::newRow("complemento com emoji")
            << 1 << QVariantMap{{"complemento", "Casa \U0001F3E0"}}
            << QVariantMap{
                   {"complemento", "O complemento contém um caractere não aceito pela SEFIN: \U0001F3E0"}};
        QTest::newRow("e-mail sem domínio")
            << 1 << QVariantMap{{"email", "joao@"}} << QVariantMap{{"email", "E-mail inválido"}};
        // Blanks alone count as empty, so the message is the one for a required field.
        QTest::newRow("bairro só de espaços")
            << 1 << QVariantMap{{"bairro", "   "}} << QVariantMap{{"bairro", "Bairro é obrigatório"}};
        // 21 characters, one over the limit.
        QTest::newRow("número longo demais")
            << 1 << QVariantMap{{"numero", QString(21, QLatin1Char('9'))}}
            << QVariantMap{{"numero", "Número deve ter no máximo 20 caracteres"}};
    }

    void validacaoAoSalvar() {
        QFETCH(int, tipo);
        QFETCH(QVariantMap, campos);
        QFETCH(QVariantMap, erros);
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        auto form = a.abrirFormulario();
        preencherValido(*form);
        // Has to come after preencherValido(), which sets the CPF kind itself.
        form->definirTipoDocumento(tipo);
        // The map's keys are field names as definirCampo() takes them. The document goes through
        // the same call here and not through onDocumentoChanged().
        for (auto it = campos.cbegin(); it != campos.cend(); ++it) {
            form->definirCampo(it.key(), it.value().toString());
        }
        QCOMPARE(salvar(*form), false);
        // The whole map is compared, so an unexpected message on another field also fails the row.
        QCOMPARE(form->errosCampos(), erros);
        // Field messages stay in errosCampos(); the message for the whole form remains empty.
        QCOMPARE(form->erro(), QString());
        // A refused save has to release the busy state, or the form could not be saved again.
        QCOMPARE(form->salvando(), false);
        QVERIFY(a.tomadores->listarAtivos(empresa.id).empty());
    }

    // Follows one customer from a new form to a stored row and back into a second form, checking
    // how typed text is normalised on the way in and masked on the way out.
    void salvarNovoEEditar() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        auto form = a.abrirFormulario();
        QCOMPARE(form->titulo(), QStringLiteral("Novo tomador"));
        QCOMPARE(form->alteracoesPendentes(), false);
        preencherValido(*form);
        QCOMPARE(form->alteracoesPendentes(), true);
        // Pasted text: typographic quotes, a no-break space, blanks around.
        form->definirCampo(QStringLiteral("logradouro"), QStringLiteral("  Rua \u201CAugusta\u201D\u00A0 "));
        QVERIFY(salvar(*form));
        QCOMPARE(form->errosCampos(), QVariantMap());
        QCOMPARE(form->alteracoesPendentes(), false);
        // After the first save the same form edits the row it created; tomadorId() below gives
        // that row's id.
        QCOMPARE(form->titulo(), QStringLiteral("Editar tomador"));
        // The form shows the text as it was stored: straight quotes, with the blanks and the
        // no-break space at the ends gone.
        QCOMPARE(form->logradouro(), QStringLiteral("Rua \"Augusta\""));

        const auto salvos = a.tomadores->listarAtivos(empresa.id);
        QCOMPARE(salvos.size(), std::size_t{1});
        // Refers into salvos, which must stay alive as long as t is used. It is a snapshot: the
        // update below does not change it.
        const Tomadore& t = salvos.front();
        QCOMPARE(t.documento, std::string("52998224725"));
        QCOMPARE(t.tipoDocumento, 1);
        QCOMPARE(t.logradouro, std::string("Rua \"Augusta\""));
        QCOMPARE(t.cep, std::string("01305000"));
        QCOMPARE(t.uf, std::string("SP"));
        // A field left empty is stored as absent, not as an empty string.
        QCOMPARE(t.complemento, std::optional<std::string>());
        QCOMPARE(t.email, std::optional<std::string>("maria@example.com"));
        QCOMPARE(form->tomadorId(), std::optional(t.id));

        // Editing: the stored values come back masked; a cleared complement becomes absent.
        a.tomadores->atualizar(t.id, [] {
            // Only the complement is set in this companion, and the name and document checked
            // afterwards are unaffected by the update.
            TomadoresCompanion c;
            c.complemento = Nulavel<std::string>("Sala 1");
            return c;
        }());
        // Opened after the update, so it loads the new complement.
        auto edicao = a.abrirFormulario(t.id);
        QCOMPARE(edicao->titulo(), QStringLiteral("Editar tomador"));
        QCOMPARE(edicao->documento(), QStringLiteral("529.982.247-25"));
        QCOMPARE(edicao->complemento(), QStringLiteral("Sala 1"));
        QCOMPARE(edicao->alteracoesPendentes(), false);
        edicao->definirCampo(QStringLiteral("nomeRazaoSocial"), QStringLiteral("Maria da Silva Souza"));
        edicao->definirCampo(QStringLiteral("complemento"), QString());
        QVERIFY(salvar(*edicao));
        const auto editado = a.tomadores->obterPorId(t.id);
        QCOMPARE(editado->nomeRazaoSocial, std::string("Maria da Silva Souza"));
        // Emptied in the form, it goes back to absent in the database.
        QCOMPARE(editado->complemento, std::optional<std::string>());
        // The edit changed the existing row and did not add a second one.
        QCOMPARE(a.tomadores->listarAtivos(empresa.id).size(), std::size_t{1});
    }

    // The database refuses a second customer with the same document, and the user must not lose
    // what was typed because of it.
    void documentoDuplicadoMantemOFormulario() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto removido = a.criarTomador(empresa.id, "52998224725", "Antigo");
        // Removal only deactivates the row, so it still holds its document. The conflict is with a
        // customer the list no longer shows.
        a.tomadores->remover(removido);
        auto form = a.abrirFormulario();
        preencherValido(*form);
        QCOMPARE(salvar(*form), false);
        QCOMPARE(form->erro(), QStringLiteral("Já existe um tomador com este documento nesta empresa."));
        QCOMPARE(form->nomeRazaoSocial(), QStringLiteral("Maria da Silva"));
        QCOMPARE(form->alteracoesPendentes(), true);
        // Still without an id: the failed save must not turn the form into an edit.
        QCOMPARE(form->tomadorId(), std::optional<std::int64_t>());
    }

    void salvarSemEmpresa() {
        Ambiente a;
        auto form = a.abrirFormulario();
        preencherValido(*form);
        QCOMPARE(salvar(*form), false);
        // The fields are all valid, so the missing company is reported for the whole form and not
        // under a field.
        QCOMPARE(form->erro(), QStringLiteral("Cadastre uma empresa antes de adicionar tomadores."));
    }

    // ---- fields --------------------------------------------------------------------------

    void regraDeTextoAoSairDoCampo() {
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirCampo(QStringLiteral("bairro"), QStringLiteral(" Centro\u00A0\u00A0Hist\u00F3rico "));
        // The text is normalised on leaving the field, not while typing: the two no-break spaces
        // become one ordinary space and the ends are trimmed.
        form->sairDoCampo(QStringLiteral("bairro"));
        QCOMPARE(form->bairro(), QStringLiteral("Centro Hist\u00F3rico"));
        QCOMPARE(form->errosCampos(), QVariantMap());

        form->definirCampo(QStringLiteral("complemento"), QStringLiteral("Casa \U0001F3E0"));
        // Leaving the field also checks its characters, so the user learns about the emoji before
        // trying to save.
        form->sairDoCampo(QStringLiteral("complemento"));
        QCOMPARE(form->errosCampos().value(QStringLiteral("complemento")).toString(),
                 QStringLiteral("O complemento contém um caractere não aceito pela SEFIN: \U0001F3E0"));
        form->definirCampo(QStringLiteral("complemento"), QStringLiteral("Casa 2"));
        form->sairDoCampo(QStringLiteral("complemento"));
        QCOMPARE(form->errosCampos(), QVariantMap());

        // A required field left empty says nothing until the form is saved.
        form->sairDoCampo(QStringLiteral("logradouro"));
        QCOMPARE(form->errosCampos(), QVariantMap());

        // A free-text field at its database limit says so while typing.
        QCOMPARE(form->limite(QStringLiteral("nomeRazaoSocial")), 150);
        // 150 characters are still allowed: the message says that the limit has been reached, not
        // exceeded. One character fewer clears it again.
        form->definirCampo(QStringLiteral("nomeRazaoSocial"), QString(150, QLatin1Char('a')));
        QCOMPARE(form->errosCampos().value(QStringLiteral("nomeRazaoSocial")).toString(),
                 QStringLiteral("Limite de 150 caracteres."));
        form->definirCampo(QStringLiteral("nomeRazaoSocial"), QString(149, QLatin1Char('a')));
        QCOMPARE(form->errosCampos(), QVariantMap());
    }

    void mensagemAcompanhaACorrecao() {
        Ambiente a;
        auto form = a.abrirFormulario();
        // Puts a message on each empty required field. No company exists here either, yet the
        // field messages still appear.
        QCOMPARE(salvar(*form), false);
        QCOMPARE(form->errosCampos().value(QStringLiteral("logradouro")).toString(),
                 QStringLiteral("Logradouro é obrigatório"));
        // Typing into a field with a message checks it again: no stale message stays.
        form->definirCampo(QStringLiteral("logradouro"), QStringLiteral("R"));
        QVERIFY(!form->errosCampos().contains(QStringLiteral("logradouro")));
        // The field already has a message, so it is checked again while typing: the "required"
        // text gives way to one about the length.
        form->definirCampo(QStringLiteral("cep"), QStringLiteral("0130"));
        QCOMPARE(form->errosCampos().value(QStringLiteral("cep")).toString(),
                 QStringLiteral("CEP deve ter 8 dígitos"));
        form->definirCampo(QStringLiteral("cep"), QStringLiteral("01305-000"));
        QVERIFY(!form->errosCampos().contains(QStringLiteral("cep")));
        // Nine of eleven digits: no longer empty, so the message changes from required to invalid,
        // and it goes once the number is complete.
        form->onDocumentoChanged(QStringLiteral("529982247"));
        QCOMPARE(form->errosCampos().value(QStringLiteral("documento")).toString(),
                 QStringLiteral("CPF inválido"));
        form->onDocumentoChanged(QStringLiteral("52998224725"));
        QVERIFY(!form->errosCampos().contains(QStringLiteral("documento")));
    }

    void tipoDeDocumentoMantemODocumentoComoDigitado_data() {
        // The kind selected while typing. The two columns after the text give what the field must
        // show under each kind, whatever this one was.
        QTest::addColumn<int>("tipoAoDigitar");
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QString>("comoCpf");
        QTest::addColumn<QString>("comoCnpj");
        // 14 digits do not fit a CPF, so under that kind they are shown bare and not cut to
        // eleven.
        QTest::newRow("CNPJ digitado com CPF") << 1 << "11222333000181"
                                               << "11222333000181"
                                               << "11.222.333/0001-81";
        QTest::newRow("CNPJ digitado com CNPJ") << 2 << "11222333000181"
                                                << "11222333000181"
                                                << "11.222.333/0001-81";
        // The CNPJ mask is applied as far as the digits go: 11 of them fill 2, 3 and 3 places, and
        // the last 3 follow the slash.
        QTest::newRow("CPF digitado com CNPJ") << 2 << "52998224725"
                                               << "529.982.247-25"
                                               << "52.998.224/725";
        // Letters are part of the number. The CPF kind drops only the punctuation, and the CNPJ
        // kind puts it back in the same places.
        QTest::newRow("CNPJ com letras digitado com CPF") << 1 << "12.ABC.345/01DE-35"
                                                          << "12ABC34501DE35"
                                                          << "12.ABC.345/01DE-35";
    }

    void tipoDeDocumentoMantemODocumentoComoDigitado() {
        QFETCH(int, tipoAoDigitar);
        QFETCH(QString, digitado);
        QFETCH(QString, comoCpf);
        QFETCH(QString, comoCnpj);
        Ambiente a;
        auto form = a.abrirFormulario();
        form->definirTipoDocumento(tipoAoDigitar);
        form->onDocumentoChanged(digitado);
        // Two rounds, so that a character lost on the way back to the first kind would show in the
        // second.
        for (int i = 0; i < 2; ++i) {
            form->definirTipoDocumento(1);
            QCOMPARE(form->documento(), comoCpf);
            // The lookup is offered for the CNPJ kind alone, even when the digits form a valid
            // CNPJ.
            QCOMPARE(form->podeBuscarCnpj(), false);
            form->definirTipoDocumento(2);
            QCOMPARE(form->documento(), comoCnpj);
        }
    }

    // A document too long for the selected kind is refused on saving and stays in the field as
    // typed, so changing the kind is enough to put it right.
    void documentoQueNaoCabeNoTipoEhRecusadoAoSalvar() {
        Ambiente a;
        auto form = a.abrirFormulario();
        preencherValido(*form);
        form->onDocumentoChanged(QStringLiteral("11222333000181"));
        QCOMPARE(salvar(*form), false);
        QCOMPARE(form->errosCampos().value(QStringLiteral("documento")).toString(),
                 QStringLiteral("CPF inválido"));
        QCOMPARE(form->documento(), QStringLiteral("11222333000181"));
    }

    // The counterpart of preencherValido() for a customer abroad: a form that saves as it stands.
    // The country is typed in lower case; the form is later expected to hold "US".
    static void preencherExterior(TomadorFormController& c) {
        c.definirTipoDocumento(3);
        c.definirCampo(QStringLiteral("nomeRazaoSocial"), QStringLiteral("Acme Corporation"));
        c.definirCampo(QStringLiteral("paisIso"), QStringLiteral("us"));
        c.definirCampo(QStringLiteral("nif"), QStringLiteral("12-3456789"));
        c.definirCampo(QStringLiteral("logradouro"), QStringLiteral("Main Street"));
        c.definirCampo(QStringLiteral("numero"), QStringLiteral("100"));
        c.definirCampo(QStringLiteral("bairro"), QStringLiteral("Downtown"));
        c.definirCampo(QStringLiteral("codigoPostalExterior"), QStringLiteral("10001"));
        c.definirCampo(QStringLiteral("cidadeExterior"), QStringLiteral("New York"));
        c.definirCampo(QStringLiteral("estadoProvinciaExterior"), QStringLiteral("NY"));
        // The country table, read when the kind is first chosen.
        aguardarDominio();
    }

    // A customer abroad stored by the repository opens as such, saves unchanged and edits.
    void tomadorNoExteriorAbreESalva() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        // The empty arguments are the document, here without a NIF, and the municipality code, CEP
        // and state, which a foreign address does not have.
        auto dados = TomadoresCompanion::insert(empresa.id, "", 3, "Globex GmbH", "Hauptstrasse", "5",
                                                "Mitte", "", "", "");
        dados.paisIso = Nulavel<std::string>("DE");
        // A reason code takes the place of the NIF; a customer abroad needs one or the other.
        dados.motivoSemNif = Nulavel<int>(1);
        dados.codigoPostalExterior = Nulavel<std::string>("10115");
        dados.cidadeExterior = Nulavel<std::string>("Berlim");
        dados.estadoProvinciaExterior = Nulavel<std::string>("Berlim");
        const auto id = a.tomadores->inserir(dados);

        auto form = a.abrirFormulario(id);
        QCOMPARE(form->tipoDocumento(), 3);
        QCOMPARE(form->motivoSemNif(), 1);
        QCOMPARE(form->nif(), QString());
        QCOMPARE(form->paisIso(), QStringLiteral("DE"));
        // The row stores only the code DE; the name comes from the country table.
        QCOMPARE(form->nomePais(), QStringLiteral("Alemanha"));
        QCOMPARE(form->codigoPostalExterior(), QStringLiteral("10115"));
        QCOMPARE(form->cidadeExterior(), QStringLiteral("Berlim"));
        QCOMPARE(form->estadoProvinciaExterior(), QStringLiteral("Berlim"));
        // Filling the form from the row, including the country name, must not count as a change.
        QCOMPARE(form->alteracoesPendentes(), false);
        QVERIFY(salvar(*form));
        QCOMPARE(form->errosCampos(), QVariantMap());
        // Saving without edits keeps the reason.
        QCOMPARE(a.tomadores->obterPorId(id)->motivoSemNif, std::optional<int>(1));

        // Given a NIF, the reason goes.
        form->definirMotivoSemNif(-1);
        form->definirCampo(QStringLiteral("nif"), QStringLiteral(" DE123456789 "));
        form->definirCampo(QStringLiteral("cidadeExterior"), QStringLiteral("Potsdam"));
        QVERIFY(salvar(*form));
        const auto editado = a.tomadores->obterPorId(id);
        // For this kind the document column holds the NIF, trimmed of its blanks.
        QCOMPARE(editado->documento, std::string("DE123456789"));
        QCOMPARE(editado->motivoSemNif, std::optional<int>());
        QCOMPARE(editado->cidadeExterior, std::optional<std::string>("Potsdam"));
        QCOMPARE(editado->tipoDocumento, 3);
    }

    // Switching kinds keeps every field typed; only the chosen kind's fields are saved, and the
    // list names the customer's NIF, or its country without one.
    void trocaDeTipoMantemOsCamposESalvaSoOsDoTipo() {
        Ambiente a;
        const auto empresa = a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        auto form = a.abrirFormulario();
        preencherValido(*form);
        // Overwrites the name and the street fields, which the kinds share. The CPF and the CEP
        // are not among the fields it sets, so they must still be there when the kind is switched
        // back.
        preencherExterior(*form);
        form->definirTipoDocumento(1);
        QCOMPARE(form->documento(), QStringLiteral("529.982.247-25"));
        QCOMPARE(form->cep(), QStringLiteral("01305-000"));
        form->definirTipoDocumento(3);
        QCOMPARE(form->nif(), QStringLiteral("12-3456789"));
        QCOMPARE(form->paisIso(), QStringLiteral("US"));
        QCOMPARE(form->nomePais(), QStringLiteral("Estados Unidos"));
        QVERIFY(salvar(*form));

        auto semNif = a.abrirFormulario();
        preencherExterior(*semNif);
        semNif->definirCampo(QStringLiteral("nomeRazaoSocial"), QStringLiteral("Initech Ltd"));
        semNif->definirCampo(QStringLiteral("paisIso"), QStringLiteral("GB"));
        // preencherExterior() has already typed a NIF. With a reason chosen, that NIF is not
        // stored: the document is checked to be empty below.
        semNif->definirMotivoSemNif(2);
        QVERIFY(salvar(*semNif));

        const auto salvos = a.tomadores->listarAtivos(empresa.id);
        QCOMPARE(salvos.size(), std::size_t{2});
        // The active customers come sorted by name, so Acme stands before Initech.
        const Tomadore& acme = salvos.front();
        QCOMPARE(acme.tipoDocumento, 3);
        QCOMPARE(acme.documento, std::string("12-3456789"));
        QCOMPARE(acme.paisIso, std::optional<std::string>("US"));
        // A CEP, a state and a municipality code were typed for the CPF kind, but they are left
        // out when a customer abroad is saved.
        QCOMPARE(acme.cep, std::string());
        QCOMPARE(acme.uf, std::string());
        QCOMPARE(acme.codigoMunicipioIbge, std::string());
        QCOMPARE(acme.codigoPostalExterior, std::optional<std::string>("10001"));
        const Tomadore& initech = salvos.back();
        QCOMPARE(initech.documento, std::string());
        QCOMPARE(initech.motivoSemNif, std::optional<int>(2));

        auto lista = a.abrirLista();
        const auto& modelo = *lista->modelo();
        QCOMPARE(modelo.data(modelo.index(0), TomadoresModel::DocumentoRole).toString(),
                 QStringLiteral("NIF 12-3456789"));
        // Without a NIF the document column shows the country's name, here taken from the code GB.
        QCOMPARE(modelo.data(modelo.index(1), TomadoresModel::DocumentoRole).toString(),
                 QStringLiteral("Reino Unido"));
    }

    void validacaoDoExterior_data() {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("valor");
        // The field that must carry the message. Empty means that the save has to succeed.
        QTest::addColumn<QString>("mensagemEm");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("sem país") << "paisIso"
                                  << ""
                                  << "paisIso"
                                  << "Escolha o país do tomador no exterior.";
        // The field expects a two-letter code, so a typed name does not count as a choice, even
        // when it is the name of a country in the table.
        QTest::newRow("nome digitado sem escolher") << "paisIso"
                                                    << "Alemanha"
                                                    << "paisIso"
                                                    << "Escolha o país do tomador no exterior.";
        // Brazil is not accepted for a customer abroad and gets the same message as no country at
        // all.
        QTest::newRow("Brasil") << "paisIso"
                                << "BR"
                                << "paisIso"
                                << "Escolha o país do tomador no exterior.";
        // Has the form of a code but is not in the table; the expected text is taken from the
        // controller's own constant.
        QTest::newRow("fora da tabela")
            << "paisIso"
            << "XX"
            << "paisIso" << QString::fromStdString(TomadorFormController::kPaisDesconhecido);
        // A blank counts as no NIF, and preencherExterior() chooses no reason, so both are
        // missing.
        QTest::newRow("sem NIF nem motivo") << "nif"
                                            << " "
                                            << "nif"
                                            << "Informe o NIF ou o motivo de não informá-lo.";
        // 41 characters, one over the limit.
        QTest::newRow("NIF longo") << "nif" << QString(41, QLatin1Char('9')) << "nif"
                                   << "NIF deve ter no máximo 40 caracteres";
        QTest::newRow("sem código postal") << "codigoPostalExterior"
                                           << ""
                                           << "codigoPostalExterior"
                                           << "Informe o código postal.";
        QTest::newRow("sem cidade") << "cidadeExterior"
                                    << ""
                                    << "cidadeExterior"
                                    << "Informe a cidade.";
        QTest::newRow("sem estado") << "estadoProvinciaExterior"
                                    << ""
                                    << "estadoProvinciaExterior"
                                    << "Informe o estado, província ou região.";
        // The hidden Brazilian fields do not stop a customer abroad.
        QTest::newRow("CEP escondido") << "cep"
                                       << "123"
                                       << ""
                                       << "";
    }

    void validacaoDoExterior() {
        QFETCH(QString, campo);
        QFETCH(QString, valor);
        QFETCH(QString, mensagemEm);
        QFETCH(QString, mensagem);
        Ambiente a;
        a.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        auto form = a.abrirFormulario();
        preencherExterior(*form);
        // Applied last, so it replaces one value of a form that would otherwise save.
        form->definirCampo(campo, valor);
        QCOMPARE(salvar(*form), mensagemEm.isEmpty());
        QVariantMap esperado;
        if (!mensagemEm.isEmpty()) {
            esperado.insert(mensagemEm, mensagem);
        }
        // The complete map is compared: exactly one message, or none in the row that must save.
        QCOMPARE(form->errosCampos(), esperado);
    }
};

// Starts the tests with a core application and no GUI. The moc output has to be included after the
// class because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TomadoresControllerTest)

#include "tomadores_controller_test.moc"
