#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging/app_logger.h"
#include "data/repositories/backup_config_repo.h"
#include "platform/relogio.h"

namespace quenora {

class AppDatabase;
class BackupService;

// The backups' card of the configuration screen and the automatic backups: the folder and how
// many recent backups are kept, the last successful backup (amber after seven days without
// one), a backup on demand with its progress, one a day while the app runs, and one when it
// closes if anything changed. Lives as long as the application (QML singleton "Shell.backups").
class BackupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pasta READ pasta NOTIFY configuracaoChanged)
    Q_PROPERTY(int manterUltimos READ manterUltimos NOTIFY configuracaoChanged)
    Q_PROPERTY(QString ultimoBackup READ ultimoBackup NOTIFY estadoChanged)
    Q_PROPERTY(bool atrasado READ atrasado NOTIFY estadoChanged)
    Q_PROPERTY(bool emAndamento READ emAndamento NOTIFY andamentoChanged)
    Q_PROPERTY(double progresso READ progresso NOTIFY andamentoChanged)
    Q_PROPERTY(QString etapa READ etapa NOTIFY andamentoChanged)
    Q_PROPERTY(QString erro READ erro NOTIFY estadoChanged)

  public:
    static constexpr std::chrono::days kPrazoAviso{7};
    static constexpr std::chrono::hours kIntervaloAutomatico{24};

    BackupController(std::shared_ptr<AppDatabase> db, std::filesystem::path pastaDocumentos,
                     std::shared_ptr<const Relogio> relogio = Relogio::sistema(),
                     std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>(),
                     QObject* pai = nullptr);
    ~BackupController() override;

    QString pasta() const;
    int manterUltimos() const { return _config.manterUltimos; }
    QString ultimoBackup() const { return _ultimoBackup; }
    bool atrasado() const { return _atrasado; }
    bool emAndamento() const { return _emAndamento; }
    double progresso() const { return _progresso; }
    QString etapa() const { return _etapa; }
    QString erro() const { return _erro; }

    // Reads the settings and the backup folder (off the UI thread).
    Q_INVOKABLE void carregar();
    Q_INVOKABLE void escolherPasta(const QUrl& pasta);
    // A folder typed as a path; it must be absolute.
    Q_INVOKABLE void definirPasta(const QString& caminho);
    Q_INVOKABLE void definirManterUltimos(int quantidade);
    // A backup now, whatever changed.
    Q_INVOKABLE void criarAgora();
    // The daily backup, when a day has passed since the newest one.
    Q_INVOKABLE void criarSeDevido();
    // When the application closes: a backup if anything changed, before the process ends.
    void aoEncerrar();

  signals:
    void configuracaoChanged();
    void estadoChanged();
    void andamentoChanged();
    // A backup ended (true) or failed (false); for the snackbar and the tests.
    void backupConcluido(bool sucesso, const QString& mensagem);

  private:
    struct Estado {
        BackupConfig config;
        std::optional<std::chrono::local_seconds> ultimo;
    };
    static Estado lerEstado(const std::shared_ptr<AppDatabase>& db);
    // What the backup's thread reports; read on the UI thread by a timer while it runs.
    struct AndamentoCompartilhado {
        std::mutex mutex;
        double fracao = 0;
        std::string etapa;
    };
    void lerAndamento();
    void aplicarEstado(const Estado& estado);
    void iniciarBackup(bool somenteSeAlterado);
    void salvar(BackupConfig config);
    void definirAndamento(bool emAndamento, double progresso, const QString& etapa);
    void definirErro(const QString& erro);
    std::shared_ptr<BackupService> servico() const;

    std::shared_ptr<AppDatabase> _db;
    std::filesystem::path _pastaDocumentos;
    std::shared_ptr<const Relogio> _relogio;
    std::shared_ptr<AppLogger> _logger;
    BackupConfig _config;
    QString _ultimoBackup;
    bool _atrasado = false;
    bool _emAndamento = false;
    double _progresso = 0;
    QString _etapa;
    QString _erro;
    QTimer _diario;
    QTimer _leituraAndamento;
    std::shared_ptr<AndamentoCompartilhado> _andamento;
};

}  // namespace quenora
