// ExportacaoController on a real database file and real note files in a fresh documents
// folder; every zip is read back with unzip.
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/executor_dominio.h"
#include "app/plataforma/compartilhador_arquivos.h"
#include "app/qobject_compartilhado.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/empresa_repo.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/exportacao_service.h"
#include "services/log_service.h"
#include "teste_documentos.h"
#include "ui/pages/exportacao/exportacao_controller.h"

using namespace quenora;

namespace {

// This is an upper bound on a wait and not a delay: a wait that is satisfied early returns at
// once, so a generous value costs time only when something fails.
constexpr int kEsperaMs = 10000;

// The host's share plug-in stands for the desktop's file manager: it records what it was
// handed and answers as told.
class CompartilhadorGravador final : public CompartilhadorArquivos {
  public:
    bool responde = true;
    // Paths are kept in call order, also when the answer is false. Tests compare the whole vector,
    // so an unexpected second hand-over shows up as readily as a missing one.
    std::vector<std::string> arquivos;

    bool compartilhar(const std::filesystem::path& arquivo) override {
        arquivos.push_back(arquivo.string());
        return responde;
    }
};

// unzip's answer (exit code 0 required).
QString unzip(const QStringList& argumentos) {
    QProcess processo;
    // The arguments go as a list straight to the program, with no shell in between, so a folder
    // path containing spaces needs no quoting.
    processo.start(QStringLiteral("unzip"), argumentos);
    // waitForFinished also returns false when the program could not start, and the exit code means
    // something only once the process has finished, hence the order of the two conditions.
    if (!processo.waitForFinished(kEsperaMs) || processo.exitCode() != 0) {
        qWarning("unzip %s: %s", qUtf8Printable(argumentos.join(' ')),
                 processo.readAllStandardError().constData());
        // A QVERIFY cannot be used here, because it returns without a value and this function
        // returns text. The marker makes the caller's comparison fail instead, with the reason in
        // the warning above.
        return QStringLiteral("<falhou>");
    }
    return QString::fromUtf8(processo.readAllStandardOutput());
}

}  // namespace

// Tests share one pattern: build an Ambiente, insert companies, takers and notes, open a
// controller over the same services, set a filter, and run one export to its end. The outcome is
// then checked in several places: the controller's properties, the zip, the action log, the
// history and the recorded hand-overs. Each test or data row has its own Ambiente, so note numbers
// restart at 1 and no rows leak between them.
class ExportacaoControllerTest : public QObject {
    Q_OBJECT

    // A real database in a fresh documents folder and the services the route registers.
    struct Ambiente {
        // Must stay the first member. Members are built in declaration order, so the temporary
        // folder exists before arquivoPadrao() is evaluated, and they are destroyed in reverse, so
        // the folder goes after the database.
        DocumentosTemporarios documentos;
        std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
        // The service and the controller receive this same instance, and the tests read the table
        // through it as well.
        std::shared_ptr<ExportacaoRepo> exportacoes = std::make_shared<ExportacaoRepo>(db);
        std::shared_ptr<LogService> log = std::make_shared<LogService>(db);
        std::shared_ptr<ExportacaoService> servico =
            std::make_shared<ExportacaoService>(std::make_shared<NotaRepo>(db), exportacoes);
        std::shared_ptr<CompartilhadorGravador> compartilhador = std::make_shared<CompartilhadorGravador>();
        // Numbers the notes of one environment from 1. The same value goes into the amount, the
        // DPS number, the XML file name and the XML content, so a file read from a zip can be
        // traced to its note.
        int sequencia = 0;
        int tomadores = 0;

        // A destructor's body runs before its members are destroyed, so the executor is waited for
        // while the database, the services and the folder still exist. Controllers are declared
        // after the Ambiente in the tests and are therefore released before this runs.
        ~Ambiente() { ExecutorDominio::aguardarOcioso(kEsperaMs); }

        Empresa criarEmpresa(const std::string& cnpj, const std::string& razao) {
            return empresas->criar(EmpresasCompanion::insert(cnpj, razao, "3550308", "contato@example.com"));
        }

        std::int64_t criarTomador(std::int64_t empresa, const std::string& nome) {
            // Inserted straight into the table. The counter keeps the documents distinct: ten
            // fixed digits plus 1000 + 1 give 98765432001001 for the first taker, and the length
            // stays at 14 digits up to the 8999th.
            return db->insert(
                db->tomadores(),
                TomadoresCompanion::insert(empresa, "9876543200" + std::to_string(1000 + ++tomadores), 2,
                                           nome, "Rua A", "1", "Centro", "3550308", "01001000", "SP")
                    .valores());
        }

        // An authorised note of homologation with its NFS-e file (none when `comArquivo` is false).
        std::int64_t criarNota(std::int64_t empresa, std::int64_t tomador, const std::string& competencia,
                               QDateTime criadaEm, bool comArquivo = true) {
            // The counter advances here, and the lines below reuse the new value. The first note
            // gets 100001 as its amount, DPS number 1 and the file notas/1.xml. The id returned at
            // the end is assigned by the database and is a separate number.
            auto dados = NotasCompanion::insert(empresa, 2, competencia, tomador, "Consultoria", "115011000",
                                                "010101", 100000 + ++sequencia);
            dados.numeroDps = sequencia;
            // The tests give local times and the row stores the absolute instant in whole seconds,
            // so day limits in the expectations are those of the machine's own time zone.
            dados.createdAt = DataHora{std::chrono::seconds{criadaEm.toSecsSinceEpoch()}};
            if (comArquivo) {
                // mkpath also succeeds when the folder is already there, so it can run for every
                // note. Being a subfolder, it stays out of arquivosDaPasta(), which lists files of
                // the top level.
                QDir(documentos.caminho()).mkpath(QStringLiteral("notas"));
                const QString arquivo = documentos.caminho() + QStringLiteral("/notas/") +
                                        QString::number(sequencia) + QStringLiteral(".xml");
                QFile saida(arquivo);
                if (!saida.open(QIODevice::WriteOnly)) {
                    // Stops the whole run: without its file, a note would turn a setup problem
                    // into a misleading export failure.
                    qFatal("não foi possível escrever %s", qUtf8Printable(arquivo));
                }
                saida.write("<NFSe>" + QByteArray::number(sequencia) + "</NFSe>");
                // Set only when a file was written. A note with no path at all is a different case
                // from a note whose path points to a deleted file: the first goes into the CSV
                // alone, the second stops the export unless allowed.
                dados.xmlNfsePath = Nulavel<std::string>(arquivo.toStdString());
            }
            return db->insert(db->notas(), dados.valores());
        }

        // A controller as the route builds it, initialised and with its history loaded.
        std::shared_ptr<ExportacaoController> abrir() {
            auto controlador = criarQObjectCompartilhado<ExportacaoController>(
                ExportacaoController::Servicos{servico, exportacoes, empresas, log, compartilhador});
            // onInit() starts work whose answers arrive later on this thread. Waiting for them
            // here lets a test check the history right after opening, and keeps a late load from
            // mixing with the export under test.
            controlador->onInit();
            aguardarOcioso();
            return controlador;
        }

        // QVERIFY returns only from this helper. A timeout marks the test as failed, but the
        // caller carries on with its next line.
        static void aguardarOcioso() { QVERIFY(ExecutorDominio::aguardarRespostas(kEsperaMs)); }

        // Runs one export to its end.
        static void exportar(ExportacaoController& controlador) {
            bool terminou = false;
            controlador.exportar([&] { terminou = true; });
            // The polling macro keeps the event loop running, which a plain blocking wait would
            // not do. The end callback is expected after success, refusal, service error and
            // missing company alike, so this helper serves those tests too.
            QTRY_VERIFY_WITH_TIMEOUT(terminou, kEsperaMs);
            // Answers still on their way after the callback are waited for as well, so callers can
            // check the history and the log without polling.
            aguardarOcioso();
        }

        QStringList arquivosDaPasta() const {
            // Hidden files are included so that a leftover whose name starts with a dot is
            // noticed, and the order by name makes two listings directly comparable before and
            // after an export.
            return QDir(documentos.caminho())
                .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        }

        std::vector<std::string> textosDoLog() {
            std::vector<std::string> textos;
            for (const auto& entrada : log->listarRecentes()) {
                // The log may hold entries of other actions, so only export entries are kept and a
                // test can compare the whole list with exactly what it expects.
                if (entrada.acao == LogService::kExportacao) {
                    textos.push_back(entrada.detalhe);
                }
            }
            return textos;
        }
    };

    static QStringList titulosDoHistorico(ExportacaoController& controlador) {
        QStringList titulos;
        auto* modelo = controlador.historicoModel();
        for (int i = 0; i < modelo->rowCount(); ++i) {
            // Read through the model's role, the same way a view obtains it, so the role mapping
            // is tested along with the rows.
            titulos << modelo->data(modelo->index(i), HistoricoExportacoesModel::tituloRole).toString();
        }
        return titulos;
    }

  private slots:
    // Qt Test runs this once before the tests and skips them if it fails, so a machine without
    // unzip reports one clear cause. findExecutable returns an empty path when nothing is found.
    void initTestCase() { QVERIFY(QStandardPaths::findExecutable(QStringLiteral("unzip")).size() > 0); }

    void competenciaExportWritesTheZipLogsSharesAndListsIt() {
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        // The comma in the name is deliberate: the CSV separates cells with ';', so this name must
        // come out without quotes.
        const auto tomador = ambiente.criarTomador(empresa.id, "Cliente, Filial Sul");
        const QDateTime marco(QDate(2025, 3, 10), QTime(9, 0));
        const auto primeira = ambiente.criarNota(empresa.id, tomador, "2025-03", marco);
        ambiente.criarNota(empresa.id, tomador, "2025-03", marco.addSecs(60), false);  // a draft: CSV only
        const auto terceira = ambiente.criarNota(empresa.id, tomador, "2025-03", marco.addSecs(120));
        // Belongs to another competência. If the filter let it through, the totals below would be
        // 4 instead of 3 and the zip would list a third XML.
        ambiente.criarNota(empresa.id, tomador, "2025-04", marco.addDays(30));

        auto controlador = ambiente.abrir();
        // A new controller starts at the current month, so the test has to set its own competência
        // before exporting.
        QCOMPARE(controlador->competencia(), QDate::currentDate().toString(QStringLiteral("yyyy-MM")));
        QVERIFY(controlador->historicoVazio());

        // Every progress value the screen saw: never backwards, ending at the total.
        std::vector<std::pair<int, int>> progresso;
        // Both values are read while the signal is being delivered, so each pair is a state that a
        // screen bound to the two properties could have displayed.
        connect(controlador.get(), &ExportacaoController::progressoChanged, controlador.get(),
                [&] { progresso.emplace_back(controlador->notasConcluidas(), controlador->totalNotas()); });
        QSignalSpy concluida(controlador.get(), &ExportacaoController::exportacaoConcluida);
        controlador->definirCompetencia(QStringLiteral("2025-03"));
        Ambiente::exportar(*controlador);

        QCOMPARE(controlador->erro(), QString());
        QCOMPARE(concluida.count(), 1);
        const QString zip =
            ambiente.documentos.caminho() + QStringLiteral("/nfse_export_competencia_2025-03.zip");
        QCOMPARE(controlador->ultimoArquivo(), zip);
        // unzip -Z1 prints one entry name per line in archive order. An export by competência puts
        // the newest note first, and the draft has no entry. The range export below expects the
        // opposite order.
        QCOMPARE(
            unzip({QStringLiteral("-Z1"), zip}),
            QStringLiteral("xmls/nota_%1.xml\nxmls/nota_%2.xml\nresumo.csv\n").arg(terceira).arg(primeira));
        // The entry's name carries the database id, while its content carries the environment's
        // sequence number, which is 1 for the first note created.
        QCOMPARE(unzip({QStringLiteral("-p"), zip, QStringLiteral("xmls/nota_%1.xml").arg(primeira)}),
                 QStringLiteral("<NFSe>%1</NFSe>").arg(1));
        // Decoded as UTF-8 (its byte-order mark consumed): ';' between cells, the name unquoted.
        const QString inicio = QStringLiteral(
            "Data;Tomador;Valor;Status;NFS-e;Chave de acesso\r\n2025-03-10;Cliente, Filial Sul;");
        // Only the header and the first cells of the first row are compared. The header also fixes
        // the CRLF line ending.
        QCOMPARE(unzip({QStringLiteral("-p"), zip, QStringLiteral("resumo.csv")}).left(inicio.size()),
                 inicio);

        QVERIFY(!progresso.empty());
        for (std::size_t i = 1; i < progresso.size(); ++i) {
            // The count may drop only together with a change of total, which starts a new count.
            // From (0, 0) to (0, 3) passes, while (2, 3) followed by (1, 3) fails.
            QVERIFY2(progresso[i].first >= progresso[i - 1].first ||
                         progresso[i].second != progresso[i - 1].second,
                     "o progresso voltou");
        }
        // The draft counts as a processed note although it adds no XML, which is why two XML
        // entries go with a total of three here and in the log text.
        QCOMPARE(progresso.back(), std::make_pair(3, 3));
        QCOMPARE(controlador->progressoTexto(), QStringLiteral("3 de 3 notas"));

        // The action log, the history and the share plug-in, handed the zip at once.
        QCOMPARE(ambiente.textosDoLog(), std::vector<std::string>{"Exportação zip de 2025-03 — 3 nota(s)."});
        QCOMPARE(titulosDoHistorico(*controlador), QStringList{QStringLiteral("Competência 2025-03")});
        QVERIFY(!controlador->historicoVazio());
        // One path before compartilhar() is called proves that the export itself handed the zip
        // over. The explicit call below adds the second.
        QCOMPARE(ambiente.compartilhador->arquivos, std::vector<std::string>{zip.toStdString()});
        QVERIFY(!controlador->compartilhamentoIndisponivel());
        controlador->compartilhar();
        QCOMPARE(ambiente.compartilhador->arquivos.size(), 2u);

        // Again: the zip is overwritten and a second entry is listed.
        Ambiente::exportar(*controlador);
        // The history has one entry per export and not per file, so writing to the same path again
        // still adds a row.
        QCOMPARE(titulosDoHistorico(*controlador).size(), 2);
    }

    void rangeExportTakesTheWholeLastDay() {
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto tomador = ambiente.criarTomador(empresa.id, "Cliente");
        // One minute before the interval opens: the lower limit must leave it out.
        const auto antes =
            ambiente.criarNota(empresa.id, tomador, "2025-02", QDateTime(QDate(2025, 2, 28), QTime(23, 59)));
        const auto inicio =
            ambiente.criarNota(empresa.id, tomador, "2025-03", QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
        // Half an hour before the last day ends. If the final date were taken as its midnight,
        // 00:00 on the 31st, this note would be lost.
        const auto fimDoDia =
            ambiente.criarNota(empresa.id, tomador, "2025-03", QDateTime(QDate(2025, 3, 31), QTime(23, 30)));
        // Midnight of the following day is the first instant outside, so the upper limit has to
        // exclude it.
        ambiente.criarNota(empresa.id, tomador, "2025-04", QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
        Q_UNUSED(antes);

        auto controlador = ambiente.abrir();
        // Mode 2 filters by the two dates and mode 1 by competência. Dates are set in ISO form,
        // while the text properties show them as dd/mm/yyyy.
        controlador->definirModo(2);
        controlador->definirDataInicio(QStringLiteral("2025-03-01"));
        controlador->definirDataFim(QStringLiteral("2025-03-31"));
        QCOMPARE(controlador->dataInicioTexto(), QStringLiteral("01/03/2025"));
        QCOMPARE(controlador->dataFimTexto(), QStringLiteral("31/03/2025"));
        Ambiente::exportar(*controlador);

        QCOMPARE(controlador->erro(), QString());
        const QString zip =
            ambiente.documentos.caminho() + QStringLiteral("/nfse_export_2025-03-01_a_2025-03-31.zip");
        QCOMPARE(controlador->ultimoArquivo(), zip);
        // Oldest first in a range export, and neither neighbour of the interval appears.
        QCOMPARE(
            unzip({QStringLiteral("-Z1"), zip}),
            QStringLiteral("xmls/nota_%1.xml\nxmls/nota_%2.xml\nresumo.csv\n").arg(inicio).arg(fimDoDia));
        QCOMPARE(ambiente.textosDoLog(),
                 std::vector<std::string>{"Exportação zip de 2025-03-01 a 2025-03-31 — 2 nota(s)."});
        QCOMPARE(titulosDoHistorico(*controlador), QStringList{QStringLiteral("2025-03-01 a 2025-03-31")});
        // No file manager answered: the path is offered for copying.
        ambiente.compartilhador->responde = false;
        // The refusal is switched on after the export, whose own hand-over was accepted, so the
        // unavailable state checked next can come only from this call.
        controlador->compartilhar();
        QVERIFY(controlador->compartilhamentoIndisponivel());
        QSignalSpy copiado(controlador.get(), &ExportacaoController::caminhoCopiado);
        controlador->copiarCaminho();
        QCOMPARE(copiado.count(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), zip);
    }

    // A note whose XML is gone stops the export with the notes named; with the switch on, the
    // zip is written and the notes it went without are named on the screen.
    void missingXmlFailsUnlessAllowedAndIsNamed() {
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto tomador = ambiente.criarTomador(empresa.id, "Cliente");
        const auto inteira =
            ambiente.criarNota(empresa.id, tomador, "2025-03", QDateTime(QDate(2025, 3, 1), QTime(9, 0)));
        const auto faltante =
            ambiente.criarNota(empresa.id, tomador, "2025-03", QDateTime(QDate(2025, 3, 2), QTime(9, 0)));
        // Deletes the file but leaves its path in the row, so the database still promises an XML
        // that the disk no longer has.
        QVERIFY(QFile::remove(QString::fromStdString(
            ambiente.db->selectUm("SELECT xml_nfse_path FROM notas WHERE id = ?", {faltante})
                ->ler<std::string>(0))));

        auto controlador = ambiente.abrir();
        controlador->definirCompetencia(QStringLiteral("2025-03"));
        Ambiente::exportar(*controlador);
        // The comparison stops after the first note's number, so the rest of the message may
        // change without breaking this test.
        QVERIFY(controlador->erro().startsWith(
            QStringLiteral("Exportação não realizada: o XML de 1 nota não foi encontrado (nota #%1")
                .arg(faltante)));
        QCOMPARE(controlador->ultimoArquivo(), QString());
        QVERIFY(ambiente.textosDoLog().empty());

        QSignalSpy mudou(controlador.get(), &ExportacaoController::permitirNotasSemXmlChanged);
        controlador->definirPermitirNotasSemXml(true);
        // Repeating the value the switch already has must not notify again, hence a single signal
        // for two calls.
        controlador->definirPermitirNotasSemXml(true);
        QCOMPARE(mudou.count(), 1);
        Ambiente::exportar(*controlador);
        // The same controller is reused, so this also checks that a successful export clears the
        // error left by the failed one.
        QCOMPARE(controlador->erro(), QString());
        const QString zip =
            ambiente.documentos.caminho() + QStringLiteral("/nfse_export_competencia_2025-03.zip");
        QCOMPARE(controlador->ultimoArquivo(), zip);
        QCOMPARE(unzip({QStringLiteral("-Z1"), zip}),
                 QStringLiteral("xmls/nota_%1.xml\nresumo.csv\n").arg(inteira));
        QCOMPARE(controlador->avisoNotasSemXml(),
                 QStringLiteral("Exportada sem o XML de 1 nota (#%1): o resumo.csv a marca como ausente.")
                     .arg(faltante));
    }

    void refusedFiltersCallNothing_data() {
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("competencia");
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("fim");
        QTest::addColumn<QString>("erro");
        QTest::newRow("competência vazia") << 1 << ""
                                           << ""
                                           << ""
                                           << "Informe a competência.";
        // The competência is valid in the rows of mode 2, which shows that it does not make up for
        // a missing or inverted date.
        QTest::newRow("só a data inicial") << 2 << "2025-03"
                                           << "2025-03-01"
                                           << ""
                                           << "Selecione as datas inicial e final.";
        QTest::newRow("só a data final") << 2 << "2025-03"
                                         << ""
                                         << "2025-03-31"
                                         << "Selecione as datas inicial e final.";
        QTest::newRow("fim antes do início") << 2 << "2025-03"
                                             << "2025-03-31"
                                             << "2025-03-01"
                                             << "A data final não pode ser anterior à data inicial.";
    }
    void refusedFiltersCallNothing() {
        QFETCH(int, modo);
        QFETCH(QString, competencia);
        QFETCH(QString, inicio);
        QFETCH(QString, fim);
        QFETCH(QString, erro);
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        ambiente.criarNota(empresa.id, ambiente.criarTomador(empresa.id, "T"), "2025-03",
                           QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        auto controlador = ambiente.abrir();
        // Taken once the controller is open, so a difference afterwards can come only from the
        // export attempt.
        const QStringList antes = ambiente.arquivosDaPasta();
        controlador->definirModo(modo);
        controlador->definirCompetencia(competencia);
        controlador->definirDataInicio(inicio);
        controlador->definirDataFim(fim);
        QSignalSpy exportando(controlador.get(), &ExportacaoController::exportandoChanged);
        Ambiente::exportar(*controlador);
        QCOMPARE(controlador->erro(), erro);
        // Zero signals means the filter was refused before the controller entered the exporting
        // state at all. Comparing the flag afterwards would not show a brief switch on and off.
        QCOMPARE(exportando.count(), 0);
        QCOMPARE(ambiente.arquivosDaPasta(), antes);
        QVERIFY(controlador->historicoVazio());
    }

    // These filters pass the controller's own checks and fail later, so here the exporting state
    // has to be left again and the message is matched by its beginning.
    void serviceErrorsShowTheirTextFormAndRecordNothing_data() {
        QTest::addColumn<QString>("competencia");
        QTest::addColumn<QString>("prefixo");
        QTest::newRow("mês sem notas") << "2025-05"
                                       << "Nenhuma nota encontrada para os filtros informados.";
        // The competência becomes part of the file name: a path is refused by the service.
        QTest::newRow("competência com caminho")
            << "../2025"
            << "Competência inválida: use AAAA ou AAAA-MM (por exemplo, 2025-03).";
    }
    void serviceErrorsShowTheirTextFormAndRecordNothing() {
        QFETCH(QString, competencia);
        QFETCH(QString, prefixo);
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        ambiente.criarNota(empresa.id, ambiente.criarTomador(empresa.id, "T"), "2025-03",
                           QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        auto controlador = ambiente.abrir();
        const QStringList antes = ambiente.arquivosDaPasta();
        controlador->definirCompetencia(competencia);
        Ambiente::exportar(*controlador);
        // The macro prints the actual message on failure, which a bare startsWith check would
        // hide.
        QVERIFY2(controlador->erro().startsWith(prefixo), qUtf8Printable(controlador->erro()));
        QVERIFY(!controlador->exportando());
        QCOMPARE(controlador->ultimoArquivo(), QString());
        QCOMPARE(ambiente.arquivosDaPasta(), antes);
        QVERIFY(controlador->historicoVazio());
        QVERIFY(ambiente.textosDoLog().empty());
        QVERIFY(ambiente.compartilhador->arquivos.empty());
    }

    void withoutCompanyTheHistoryIsEmptyAndExportSaysSo() {
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        QVERIFY(controlador->historicoVazio());
        Ambiente::exportar(*controlador);
        // The end callback ran although there was no company to export for, otherwise the helper
        // would have timed out.
        QCOMPARE(controlador->erro(), QStringLiteral("Nenhuma empresa cadastrada."));
        QVERIFY(!controlador->exportando());
    }

    void cancelledExportLeavesNothingBehind() {
        Ambiente ambiente;
        const auto empresa = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto tomador = ambiente.criarTomador(empresa.id, "T");
        for (int i = 0; i < 20; ++i) {
            ambiente.criarNota(empresa.id, tomador, "2025-03", QDateTime(QDate(2025, 3, 10), QTime(9, i)));
        }
        auto controlador = ambiente.abrir();
        controlador->definirCompetencia(QStringLiteral("2025-03"));
        const QStringList antes = ambiente.arquivosDaPasta();
        QSignalSpy cancelada(controlador.get(), &ExportacaoController::exportacaoCancelada);
        // Ambiente::exportar() cannot be used here because it returns after the export has ended,
        // and the cancellation must be asked while it is still running.
        bool terminou = false;
        // The export waits for the database while this thread holds it: the cancellation is
        // asked before it selects anything.
        ambiente.db->transaction([&] {
            controlador->exportar([&] { terminou = true; });
            // exportar() returns without waiting for the work, so the state is already visible
            // here. A check that fails inside this lambda leaves only the lambda, and the
            // transaction call still returns to the test.
            QVERIFY(controlador->exportando());
            controlador->cancelar();
            QVERIFY(controlador->cancelando());
        });
        // Leaving the transaction frees the database, so the export can go on and notice the
        // cancellation. The end callback is expected on this path too.
        QTRY_VERIFY_WITH_TIMEOUT(terminou, kEsperaMs);
        Ambiente::aguardarOcioso();
        QCOMPARE(cancelada.count(), 1);
        QVERIFY(!controlador->exportando());
        QVERIFY(!controlador->cancelando());
        // A cancellation is reported by its own signal and must not appear as an error.
        QCOMPARE(controlador->erro(), QString());
        QCOMPARE(controlador->ultimoArquivo(), QString());
        QCOMPARE(ambiente.arquivosDaPasta(), antes);
        // Read from the table and not from the controller's model, so a recorded but not yet
        // listed export would be caught. The 2 is the environment that criarNota() gives its
        // notes.
        QVERIFY(ambiente.exportacoes->listarPorAmbiente(2, empresa.id).empty());
        QVERIFY(ambiente.textosDoLog().empty());
        QVERIFY(ambiente.compartilhador->arquivos.empty());

        // The next export runs normally.
        Ambiente::exportar(*controlador);
        // A single entry shows both that the controller is usable again and that the cancelled
        // attempt left no row.
        QCOMPARE(titulosDoHistorico(*controlador), QStringList{QStringLiteral("Competência 2025-03")});
    }

    void historyFollowsTheActiveCompanyAndItsEnvironment() {
        Ambiente ambiente;
        const auto primeira = ambiente.criarEmpresa("11222333000181", "Oficina Exemplo Ltda");
        const auto segunda = ambiente.criarEmpresa("45997418000153", "Alfa Consultoria ME");
        ambiente.criarNota(primeira.id, ambiente.criarTomador(primeira.id, "T"), "2025-03",
                           QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        auto controlador = ambiente.abrir();
        controlador->definirCompetencia(QStringLiteral("2025-03"));
        Ambiente::exportar(*controlador);
        // The first company is the active one without a definirAtiva() call, even though the
        // second was created after it: the export found the first one's note.
        QCOMPARE(titulosDoHistorico(*controlador).size(), 1);

        ambiente.empresas->definirAtiva(segunda.id);
        // The controller reloads on its own after the change, with no call from the test, so the
        // result has to be polled for.
        QTRY_VERIFY_WITH_TIMEOUT(controlador->historicoVazio(), kEsperaMs);
        ambiente.empresas->definirAtiva(primeira.id);
        // Returning to the first company must bring its entry back, which tells a reload for the
        // active company from a list that was merely cleared.
        QTRY_VERIFY_WITH_TIMEOUT(!controlador->historicoVazio(), kEsperaMs);
        ambiente.empresas->atualizarAmbiente(1);  // production: its exports are none
        QTRY_VERIFY_WITH_TIMEOUT(controlador->historicoVazio(), kEsperaMs);

        // Closed, it no longer follows.
        controlador->onClose();
        // This restores the state in which the entry was listed before. A controller still
        // following would fill the history again, and the wait below gives such a reload time to
        // arrive.
        ambiente.empresas->atualizarAmbiente(2);
        Ambiente::aguardarOcioso();
        QVERIFY(controlador->historicoVazio());
    }

    // A date typed in the interval: the slashes come by themselves; only a complete, possible
    // day in the calendar's range becomes the filter's, a refused one is said, a partial one
    // clears the filter without a message.
    void typedDatesBecomeTheFilterOnlyWhenComplete_data() {
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QString>("mascarado");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("completa") << "15032025"
                                  << "15/03/2025"
                                  << "2025-03-15"
                                  << "";
        // Text that already has its slashes must pass through the mask unchanged.
        QTest::newRow("com barras") << "01/12/2024"
                                    << "01/12/2024"
                                    << "2024-12-01"
                                    << "";
        QTest::newRow("parcial") << "1503"
                                 << "15/03"
                                 << ""
                                 << "";
        // The mask only shapes digits and does not judge them. The impossible day is refused
        // afterwards, when the text is read as a date.
        QTest::newRow("dia impossível") << "31022025"
                                        << "31/02/2025"
                                        << ""
                                        << "Data inválida: use dd/mm/aaaa.";
        // A real calendar day, one day short of 2000-01-01, so it gets the range message and not
        // the invalid-date one.
        QTest::newRow("antes de 2000") << "31121999"
                                       << "31/12/1999"
                                       << ""
                                       << "Data fora do período permitido.";
        // Letters are dropped, leaving 150320251. The first eight digits form the date and the
        // ninth is cut off.
        QTest::newRow("letras e excesso") << "a1b5x0320251"
                                          << "15/03/2025"
                                          << "2025-03-15"
                                          << "";
    }
    void typedDatesBecomeTheFilterOnlyWhenComplete() {
        QFETCH(QString, digitado);
        QFETCH(QString, mascarado);
        QFETCH(QString, iso);
        QFETCH(QString, mensagem);
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        QCOMPARE(ExportacaoController::mascararData(digitado), mascarado);
        // Both ends start with valid dates, so an empty ISO value below proves that typing cleared
        // the filter, and not that it was never set.
        controlador->definirDataInicio(QStringLiteral("2024-01-01"));
        controlador->definirDataFim(QStringLiteral("2024-01-31"));
        // The returned text is the message for the field. It is empty for an accepted date and
        // also for a partial one, so the ISO value is what tells those two apart.
        QCOMPARE(controlador->digitarDataInicio(mascarado), mensagem);
        QCOMPARE(controlador->dataInicioIso(), iso);
        QCOMPARE(controlador->digitarDataFim(mascarado), mensagem);
        QCOMPARE(controlador->dataFimIso(), iso);
    }

    void propertiesNotifyOnlyOnRealChanges() {
        Ambiente ambiente;
        auto controlador = ambiente.abrir();
        QSignalSpy modo(controlador.get(), &ExportacaoController::modoChanged);
        QSignalSpy inicio(controlador.get(), &ExportacaoController::dataInicioChanged);
        // Mode 1 is the starting mode, so this call changes nothing. Of the calls with 1, 2 and 2,
        // only the second notifies.
        controlador->definirModo(1);
        controlador->definirModo(2);
        controlador->definirModo(2);
        controlador->definirDataInicio(QStringLiteral("2025-03-01"));
        controlador->definirDataInicio(QStringLiteral("2025-03-01"));
        // Text that is not a date clears the filter, which is a real change. The three calls
        // therefore give two signals: one for setting the date, none for the repeat, one for
        // clearing it.
        controlador->definirDataInicio(QStringLiteral("não é data"));
        QCOMPARE(modo.count(), 1);
        QCOMPARE(inicio.count(), 2);
        QCOMPARE(controlador->dataInicioIso(), QString());
    }
};

// The clipboard check needs a GUI application object, which this macro creates when the test is
// built with Qt's GUI module. The guiless variant would not provide one.
QTEST_MAIN(ExportacaoControllerTest)

#include "exportacao_controller_test.moc"
