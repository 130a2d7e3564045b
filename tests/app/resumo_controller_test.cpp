// ResumoController on a real database file with a fixed clock: the texts and proportions the
// screen shows, the bar's click into the notes list's filter, and the monthly report's files.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "app/registro_servicos.h"
#include "app/routes/app_routes.h"
#include "app/routes/contexto_rota.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "platform/configuracoes.h"
#include "platform/relogio.h"
#include "platform/save_file_dialog.h"
#include "services/arquivos/relatorio_mes_pdf_builder.h"
#include "teste_documentos.h"
#include "ui/pages/notas_list/notas_list_binding.h"
#include "ui/pages/notas_list/notas_list_controller.h"
#include "ui/pages/resumo/resumo_controller.h"

using namespace quenora;

namespace {

// Upper bound for a wait, in milliseconds. The QTRY macros return as soon as their condition
// holds, so a long limit costs time only when a test fails.
constexpr int kEsperaMs = 10000;

// 15 March 2025, 12:00 UTC, in UTC.
class RelogioDeMarco final : public Relogio {
  public:
    // With this instant the current month is 2025-03 and the twelve-month window runs from 2024-04
    // to 2025-03. The months and bar indexes expected below all follow from it, so moving the date
    // means recalculating them.
    std::chrono::sys_seconds agora() const override {
        return std::chrono::sys_days{std::chrono::year{2025} / 3 / 15} + std::chrono::hours{12};
    }
    // A zero offset makes the local month equal to the UTC month.
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds) const override { return {}; }
};

// Answers the save dialog without a user: a path stands for a choice, nullopt for cancelling. It
// also records the file name it was offered, so that a test can check it.
class DialogoQueEscolhe final : public SaveFileDialog {
  public:
    explicit DialogoQueEscolhe(std::optional<std::filesystem::path> destino) : _destino(std::move(destino)) {}
    std::optional<std::filesystem::path> salvarComo(const std::string&, const std::string& nome,
                                                    const std::string&) override {
        // The lock covers the write to sugerido. The test reads that field without it, and so only
        // after the report's end callback has run.
        const std::lock_guard trava(_mutex);
        sugerido = nome;
        return _destino;
    }
    std::string sugerido;

  private:
    std::mutex _mutex;
    std::optional<std::filesystem::path> _destino;
};

// Reads in binary mode so that the bytes compare exactly as written. A file that does not exist
// gives an empty string, which then fails the caller's comparison.
std::string lerTexto(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    return {std::istreambuf_iterator<char>(entrada), {}};
}

}  // namespace

// Each test fills an Ambiente with notes, opens a controller on it and reads the values the screen
// would show. Loading is asynchronous, so results are polled with the QTRY macros rather than read
// straight after a call.
class ResumoControllerTest : public QObject {
    Q_OBJECT

    struct Ambiente {
        // Must stay the first member: it is in place before db asks for arquivoPadrao(), and it is
        // destroyed after db.
        DocumentosTemporarios documentos;
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        std::int64_t empresa = 0;
        std::int64_t tomador = 0;
        // Last DPS number given out. nota() increments it first, so the notes of one Ambiente are
        // numbered 1, 2, 3 and never share a number.
        int numero = 0;

        // Ceilings of R$ 100,00 (MEI, the year) and R$ 1.000,00 (ME/EPP, 12 months).
        TetosSimples tetos{{{.opcaoSimplesNacional = 2,
                             .nome = "MEI",
                             .limiteCentavos = 10000,
                             .base = BaseTeto::anoCalendario,
                             .vigenteDesde = std::chrono::year{2018} / 1 / 1},
                            {.opcaoSimplesNacional = 3,
                             .nome = "Simples Nacional",
                             .limiteCentavos = 100000,
                             .base = BaseTeto::dozeMeses,
                             .vigenteDesde = std::chrono::year{2018} / 1 / 1}}};

        Ambiente() {
            auto dados =
                EmpresasCompanion::insert("11222333000181", "Oficina Exemplo Ltda", "3550308", "c@o.example");
            // Selects the second ceiling above, 100000 centavos over twelve months, which the
            // gauge test counts on.
            dados.opcaoSimplesNacional = 3;
            empresa = empresas->criar(dados).id;
            // The customer row refers to the company's id, so the company has to be created first.
            tomador = db->insert(db->tomadores(), TomadoresCompanion::insert(
                                                      empresa, "12345678909", 1, "Maria da Silva", "Rua A",
                                                      "1", "Centro", "3550308", "01001000", "SP")
                                                      .valores());
        }
        // A destructor's body runs before the members are destroyed, so work still on the executor
        // finishes while the database and its folder exist.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        // Inserts a note directly through the database, with valor in centavos. Status 2 counts as
        // authorised and 4 as cancelled. The tests call this before abrir(), so the first summary
        // already includes the note.
        void nota(const std::string& competencia, std::int64_t valor, int status = 2) {
            auto dados = NotasCompanion::insert(empresa, 2, competencia, tomador, "Consultoria", "115011000",
                                                "010101", valor);
            dados.numeroDps = ++numero;
            dados.status = status;
            db->insert(db->notas(), dados.valores());
        }

        // Returns a controller whose first summary has loaded, so callers can read it without
        // waiting again. Only the report test passes a dialog.
        std::shared_ptr<ResumoController> abrir(std::shared_ptr<SaveFileDialog> dialogo = nullptr) {
            ResumoController::Servicos servicos;
            servicos.empresas = empresas;
            servicos.resumo = std::make_shared<ResumoService>(db, tetos);
            servicos.pdf = std::make_shared<const RelatorioMesPdfBuilder>();
            servicos.dialogo = std::move(dialogo);
            servicos.relogio = std::make_shared<RelogioDeMarco>();
            auto controlador = criarQObjectCompartilhado<ResumoController>(std::move(servicos));
            controlador->onInit();
            // On a timeout the QTRY macro executes a bare return, which would not compile in a
            // function that returns a pointer, so it sits in a lambda. The failure is recorded,
            // but only the lambda is left and abrir() still returns the controller.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(controlador->resumo().has_value(), kEsperaMs); }();
            return controlador;
        }
    };

  private slots:
    // The notes are placed to tell the periods apart: March is the current month, January falls in
    // the same calendar year, and April 2024 is the oldest month of the window but belongs to the
    // previous year.
    void barrasCartoesEClientes() {
        Ambiente a;
        a.nota("2025-03", 40000);
        a.nota("2025-03", 40000, 4);  // cancelled: apart, not in the bar
        a.nota("2025-01", 20000);
        a.nota("2024-04", 10000);
        auto c = a.abrir();

        QCOMPARE(c->competencia(), QStringLiteral("2025-03"));
        QCOMPARE(c->tituloMes(), QStringLiteral("Março de 2025"));
        // The month shown is already the clock's month, so there is nothing to move forward to.
        QVERIFY(!c->podeAvancar());
        const auto barras = c->barras();
        QCOMPARE(barras.size(), 12);
        const auto primeira = barras.front().toMap();
        const auto ultima = barras.back().toMap();
        QCOMPARE(primeira.value("rotulo").toString(), QStringLiteral("abr"));
        // Bars are scaled to the highest month: April's 10000 over March's 40000 gives 0.25, and
        // March itself gives 1.0.
        QCOMPARE(primeira.value("proporcao").toDouble(), 0.25);
        QCOMPARE(ultima.value("proporcao").toDouble(), 1.0);
        QVERIFY(ultima.value("atual").toBool());
        QCOMPARE(ultima.value("dica").toString(),
                 QString::fromUtf8("Março de 2025: R$\u00a0400,00, 1 nota; ISS retido R$\u00a00,00"));
        // Index 10 is February 2025. A month without notes keeps its place in the list, with
        // proportion zero.
        QCOMPARE(barras.at(10).toMap().value("proporcao").toDouble(), 0.0);

        const auto mes = c->cartoes().front().toMap();
        QCOMPARE(mes.value("valor").toString(), QString::fromUtf8("R$\u00a0400,00"));
        QCOMPARE(mes.value("detalhe").toString(), QString::fromUtf8("1 nota autorizada · 1 cancelada"));
        // The second card covers the calendar year: 20000 + 40000 = 60000 centavos. April 2024 is
        // left out; with it the card would show 700,00.
        QCOMPARE(c->cartoes().at(1).toMap().value("valor").toString(), QString::fromUtf8("R$\u00a0600,00"));
        const auto cliente = c->clientes().front().toMap();
        QCOMPARE(cliente.value("nome").toString(), QStringLiteral("Maria da Silva"));
        // The customer's count does use the twelve-month window: March, January and April 2024
        // make three, without the cancelled note.
        QCOMPARE(cliente.value("detalhe").toString(), QStringLiteral("3 notas"));

        // The month before: March's bar leaves the window, the clock's month is ahead.
        c->mudarMes(-1);
        QTRY_COMPARE_WITH_TIMEOUT(c->resumo()->competencia, std::string("2025-02"), kEsperaMs);
        QVERIFY(c->podeAvancar());
        c->mudarMes(5);  // never past the current month
        // Five months on from 2025-02 would be 2025-07; the request is cut back to 2025-03 instead
        // of being ignored.
        QTRY_COMPARE_WITH_TIMEOUT(c->resumo()->competencia, std::string("2025-03"), kEsperaMs);
    }

    // Revenue is in centavos against the ceiling of 100000, with one row on each side of a change
    // of level.
    void medidorDoTetoPorNivel_data() {
        QTest::addColumn<std::int64_t>("receita");
        QTest::addColumn<QString>("nivel");
        QTest::addColumn<double>("proporcao");
        QTest::addColumn<QString>("valor");
        // One centavo below the threshold. The text rounds 79,999 % to 80,0 %, yet the level stays
        // normal, so the level must come from the unrounded amount.
        QTest::newRow("normal") << std::int64_t{79999} << "normal" << 0.79999
                                << QString::fromUtf8("R$\u00a0799,99 de R$\u00a01.000,00 (80,0 %)");
        // The threshold is inclusive: exactly 80 % is already atencao.
        QTest::newRow("80 %") << std::int64_t{80000} << "atencao" << 0.8
                              << QString::fromUtf8("R$\u00a0800,00 de R$\u00a01.000,00 (80,0 %)");
        // Above the ceiling the proportion stops at 1.0, while the text still gives the real 150,0
        // %.
        QTest::newRow("acima") << std::int64_t{150000} << "excedido" << 1.0
                               << QString::fromUtf8("R$\u00a01.500,00 de R$\u00a01.000,00 (150,0 %)");
    }
    void medidorDoTetoPorNivel() {
        QFETCH(std::int64_t, receita);
        QFETCH(QString, nivel);
        QFETCH(double, proporcao);
        QFETCH(QString, valor);
        Ambiente a;
        // June 2024 lies inside the twelve months but outside the calendar year 2025, so the
        // revenue is counted only if the ceiling's dozeMeses base is applied.
        a.nota("2024-06", receita);
        auto c = a.abrir();
        QVERIFY(c->temTeto());
        QCOMPARE(c->tetoNivel(), nivel);
        QCOMPARE(c->tetoProporcao(), proporcao);
        QCOMPARE(c->tetoValor(), valor);
        QCOMPARE(c->tetoTitulo(), QStringLiteral("Limite do Simples Nacional: receita dos últimos 12 meses"));
        QVERIFY(!c->tetoExplicacao().isEmpty());
    }

    // The bar's click asks for the notes list with the competência, and the list's binding
    // opens with exactly that search.
    void barraAbreAListaFiltrada() {
        Ambiente a;
        a.nota("2025-01", 20000);
        auto c = a.abrir();
        QSignalSpy rota(c.get(), &ResumoController::rotaSolicitada);
        // Bars are indexed from the oldest month: 0 is April 2024, 8 is December and 9 is January
        // 2025.
        c->abrirCompetencia(9);
        QCOMPARE(rota.count(), 1);
        QCOMPARE(rota.front().at(0).toString(), AppRoutes::notas);
        const auto argumentos = rota.front().at(1).toMap();
        QCOMPARE(argumentos.value("competencia").toString(), QStringLiteral("2025-01"));
        // Valid indexes are 0 to 11. One past the end is ignored, so the signal count stays at 1.
        c->abrirCompetencia(12);
        QCOMPARE(rota.count(), 1);

        RegistroServicos registro;
        registro.put<AppDatabase>(a.db);
        constexpr RegistroServicos::PaginaId kPagina = 1;
        // The map goes in just as the signal carried it, so a key that differs between the
        // controller and the list's binding shows up here.
        const ContextoRota contexto{kPagina, AppRoutes::notas, AppRoutes::notas, {}, argumentos};
        registro.executarBinding(kPagina, [&] { NotasListBinding::dependencies(registro, contexto); });
        registro.definirPaginaAtual(kPagina);
        auto lista = registro.find<NotasListController>();
        // The filter is already set when the controller is obtained; the rows come later, hence
        // the polling below.
        QCOMPARE(lista->filtro(), QStringLiteral("2025-01"));
        QTRY_COMPARE_WITH_TIMEOUT(lista->modelo().quantidade(), 1, kEsperaMs);
        QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs));
        // Drops the test's own reference first, so that it does not keep the list's controller
        // alive past the closing of its page.
        lista.reset();
        registro.fecharPagina(kPagina);
    }

    // The PDF where the user chose, the CSV beside it; a CSV already there is kept.
    void relatorioGravaPdfECsvSemSubstituirOutroArquivo() {
        Ambiente a;
        a.nota("2025-03", 123456);
        // The CSV takes its name from the chosen PDF, so an existing marco.csv forces the clash
        // that must end in marco (2).csv.
        const auto pasta = std::filesystem::path(a.documentos.caminho().toStdString());
        { std::ofstream(pasta / "marco.csv") << "do usuário"; }
        auto dialogo = std::make_shared<DialogoQueEscolhe>(pasta / "marco.pdf");
        auto c = a.abrir(dialogo);
        QSignalSpy concluido(c.get(), &ResumoController::relatorioConcluido);
        bool terminou = false;
        c->gerarRelatorio([&] { terminou = true; });
        QTRY_VERIFY_WITH_TIMEOUT(terminou, kEsperaMs);
        QCOMPARE(dialogo->sugerido, std::string("relatorio_2025-03.pdf"));
        // Read as soon as the end callback has run, so the signal has to be emitted before that
        // callback.
        QCOMPARE(concluido.front().at(0).toString(),
                 QStringLiteral("Relatório salvo: marco.pdf e marco (2).csv."));
        QCOMPARE(lerTexto(pasta / "marco.csv"), std::string("do usuário"));
        // The row holds the month, the number of notes and the amount: 123456 centavos are written
        // as 1.234,56.
        QVERIFY(lerTexto(pasta / "marco (2).csv").find("2025-03;1;1.234,56;") != std::string::npos);

        QProcess pdftotext;
        // Needs the pdftotext program on the path; the dash sends the text to standard output. If
        // it cannot start, waitForFinished returns false and the test fails.
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QString::fromStdString((pasta / "marco.pdf").string()), QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(kEsperaMs));
        const QString texto = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(texto.contains(QStringLiteral("Oficina Exemplo Ltda")), qUtf8Printable(texto));
        QVERIFY2(texto.contains(QStringLiteral("1.234,56")), qUtf8Printable(texto));

        // Cancelling the dialog writes nothing and says nothing.
        auto cancelado = a.abrir(std::make_shared<DialogoQueEscolhe>(std::nullopt));
        QSignalSpy silencio(cancelado.get(), &ResumoController::relatorioConcluido);
        // Still true from the first report; without this reset the wait below would pass at once.
        terminou = false;
        cancelado->gerarRelatorio([&] { terminou = true; });
        QTRY_VERIFY_WITH_TIMEOUT(terminou, kEsperaMs);
        // The signal is emitted on cancelling too, with an empty text, so front() has an entry to
        // read.
        QCOMPARE(silencio.front().at(0).toString(), QString());
    }

    // Built by hand because Ambiente's constructor creates a company. No summary is expected, so
    // the wait is on the error text.
    void semEmpresaMostraOErro() {
        DocumentosTemporarios documentos;
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        ResumoController::Servicos servicos;
        servicos.empresas = std::make_shared<EmpresaRepo>(db);
        servicos.resumo = std::make_shared<ResumoService>(db, TetosSimples({}));
        servicos.relogio = std::make_shared<RelogioDeMarco>();
        auto c = criarQObjectCompartilhado<ResumoController>(std::move(servicos));
        c->onInit();
        QTRY_COMPARE_WITH_TIMEOUT(c->erro(), QString::fromUtf8(ResumoController::kSemEmpresa), kEsperaMs);
        QVERIFY(!c->temEmpresa());
        QVERIFY(c->barras().isEmpty());
        // Does the work of Ambiente's destructor: the executor goes idle before the database and
        // its folder are destroyed.
        ExecutorDominio::aguardarOcioso(kEsperaMs);
    }
};

QTEST_GUILESS_MAIN(ResumoControllerTest)

#include "resumo_controller_test.moc"
