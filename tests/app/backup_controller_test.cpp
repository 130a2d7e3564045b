// BackupController on a real database file and a real backup folder: the last backup's line and
// its amber warning, a backup on demand, a refused folder, and the backup when the app closes.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/qobject_compartilhado.h"
#include "data/db/database.h"
#include "services/backup/backup_service.h"
#include "services/backup/retencao_backup.h"
#include "ui/pages/configuracao/backup_controller.h"

using namespace quenora;
namespace fs = std::filesystem;

namespace {

// A limit, not a delay: the waits end as soon as the signal comes or the condition holds.
constexpr int kEsperaMs = 20000;

// 18/12/2026 12:00 in Brasília; each reading one second later, so backups get names of their own.
struct RelogioDeTeste : Relogio {
    // 15:00 UTC with the fixed offset of -3 hours gives 12:00 local time. It is mutable because
    // `agora` is const and still moves it.
    mutable std::chrono::sys_seconds instante{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} +
                                              std::chrono::hours(15)};
    // The clock moves before it answers, so the first reading is 12:00:01.
    std::chrono::sys_seconds agora() const override { return instante += std::chrono::seconds(1); }
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds) const override {
        return std::chrono::hours(-3);
    }
};

// Keeps the names `instanteDoNome` can read as a backup's instant, so another file in the folder
// does not change the counts. The folder has to exist, since directory_iterator throws without it.
std::vector<std::string> backupsEm(const fs::path& pasta) {
    std::vector<std::string> nomes;
    for (const auto& item : fs::directory_iterator(pasta)) {
        if (retencao_backup::instanteDoNome(item.path().filename().string())) {
            nomes.push_back(item.path().filename().string());
        }
    }
    return nomes;
}

}  // namespace

class BackupControllerTest : public QObject {
    Q_OBJECT

  private:
    // Shared by the tests of the class; `init` deletes its two subfolders so that one test does
    // not see another's files.
    QTemporaryDir _pasta;
    fs::path documentos() const { return fs::path(_pasta.path().toStdString()) / "documentos"; }
    fs::path backups() const { return fs::path(_pasta.path().toStdString()) / "backups"; }
    std::shared_ptr<AppDatabase> _db;
    std::shared_ptr<RelogioDeTeste> _relogio;
    std::shared_ptr<BackupController> _controlador;

    void esperarCarga() {
        QSignalSpy estado(_controlador.get(), &BackupController::estadoChanged);
        _controlador->carregar();
        estado.wait(kEsperaMs);
    }

    // A failed QVERIFY marks the test as failed and leaves this helper, not the test that called
    // it.
    void usarPasta(const fs::path& pasta) {
        QSignalSpy configuracao(_controlador.get(), &BackupController::configuracaoChanged);
        _controlador->definirPasta(QString::fromStdString(pasta.string()));
        QVERIFY(configuracao.wait(kEsperaMs));
    }

  private slots:
    // The folders go before the database is opened, so its file starts new. The controller
    // receives the same clock object the test keeps, which lets a test work out dates from the
    // controller's own time.
    void init() {
        QVERIFY(_pasta.isValid());
        fs::remove_all(documentos());
        fs::remove_all(backups());
        _db = std::make_shared<AppDatabase>(documentos() / AppDatabase::kNomeArquivo);
        _db->execute("INSERT INTO log_entries (acao, detalhe) VALUES (1, 'primeira')");
        _relogio = std::make_shared<RelogioDeTeste>();
        _controlador = criarQObjectCompartilhado<BackupController>(_db, documentos(), _relogio,
                                                                   std::make_shared<AppLogger>(false));
    }
    // The controller goes before the test lets go of the database it was built on.
    void cleanup() {
        _controlador.reset();
        _db.reset();
    }

    void linhaDoUltimoBackup_data() {
        QTest::addColumn<int>("minutosAtras");  // -1: no backup in the folder
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("atrasado");
        QTest::newRow("nenhum") << -1
                                << QStringLiteral(
                                       "Nenhum backup encontrado nesta pasta. Faça um backup: nenhum foi "
                                       "feito nos últimos 7 dias.")
                                << true;
        // 6 * 24 * 60 = 8640 minutes before 18/12 12:00 is 12/12 12:00, not late yet; the next
        // row, at 10081 minutes, is 11/12 11:59 and late.
        QTest::newRow("seis_dias") << 6 * 24 * 60 << QStringLiteral("Último backup: 12/12/2026 às 12:00.")
                                   << false;
        QTest::newRow("sete_dias_e_um_minuto")
            << 7 * 24 * 60 + 1
            << QStringLiteral(
                   "Último backup: 11/12/2026 às 11:59. Faça um backup: nenhum foi feito nos últimos 7 dias.")
            << true;
    }
    void linhaDoUltimoBackup() {
        QFETCH(int, minutosAtras);
        QFETCH(QString, texto);
        QFETCH(bool, atrasado);
        esperarCarga();
        QCOMPARE(_controlador->ultimoBackup(),
                 QStringLiteral("Escolha uma pasta para os backups automáticos."));
        QCOMPARE(_controlador->atrasado(), false);

        fs::create_directories(backups());
        if (minutosAtras >= 0) {
            // Reading `instante` directly does not move the clock. The floor drops the few seconds
            // that earlier readings added, so the name stays on 12:00.
            const auto local = _relogio->paraLocal(_relogio->instante) - std::chrono::minutes(minutosAtras);
            // An empty file is enough, because the date shown is the one in its name.
            std::ofstream(backups() /
                          retencao_backup::nomeDoBackup(std::chrono::floor<std::chrono::minutes>(local)));
        }
        usarPasta(backups());
        QCOMPARE(_controlador->ultimoBackup(), texto);
        QCOMPARE(_controlador->atrasado(), atrasado);
    }

    void backupAgoraComAndamento() {
        usarPasta(backups());
        QSignalSpy andamento(_controlador.get(), &BackupController::andamentoChanged);
        QSignalSpy concluido(_controlador.get(), &BackupController::backupConcluido);
        _controlador->criarAgora();
        // Checked before the event loop runs: the busy state has to be set by the call itself.
        QVERIFY(_controlador->emAndamento());
        QVERIFY(concluido.wait(kEsperaMs));
        QCOMPARE(concluido.first().at(0).toBool(), true);
        QVERIFY(!_controlador->emAndamento());
        // One change to busy and one back at least; steps in between may add more.
        QVERIFY(andamento.count() >= 2);
        const auto nomes = backupsEm(backups());
        QCOMPARE(nomes.size(), 1u);
        QCOMPARE(BackupService::verificar(backups() / nomes.front()).arquivos, 1u);
        // Polled, because the line may be refreshed after `backupConcluido`.
        QTRY_VERIFY_WITH_TIMEOUT(
            _controlador->ultimoBackup().startsWith(QStringLiteral("Último backup: 18/12/2026")), kEsperaMs);
        QCOMPARE(_controlador->atrasado(), false);
    }

    void pastaRecusada() {
        QSignalSpy estado(_controlador.get(), &BackupController::estadoChanged);
        _controlador->definirPasta(QStringLiteral("relativa/backups"));
        // A refused path is reported through the state signal, and the folder setting stays empty.
        QVERIFY(estado.wait(kEsperaMs));
        QCOMPARE(_controlador->erro(), QStringLiteral("Escolha a pasta de backup pelo caminho completo."));
        QCOMPARE(_controlador->pasta(), QString());
    }

    // Closing the app backs up only what changed since the newest backup.
    void aoEncerrarSoQuandoAlgoMudou() {
        _controlador->aoEncerrar();  // no folder: nothing to do
        usarPasta(backups());
        _controlador->aoEncerrar();
        // Counted without a wait: `aoEncerrar` has to finish its backup before it returns.
        QCOMPARE(backupsEm(backups()).size(), 1u);
        _controlador->aoEncerrar();
        QCOMPARE(backupsEm(backups()).size(), 1u);
        _db->execute("INSERT INTO log_entries (acao, detalhe) VALUES (2, 'segunda')");
        _controlador->aoEncerrar();
        QCOMPARE(backupsEm(backups()).size(), 2u);
    }
};

QTEST_MAIN(BackupControllerTest)
#include "backup_controller_test.moc"
