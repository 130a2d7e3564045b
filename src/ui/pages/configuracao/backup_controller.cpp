/*
 * Runs backups on demand, on a timer and at shutdown, and publishes their state to QML. lerEstado
 * reads the settings and the folder in the background, and aplicarEstado brings the result into
 * the members. Only aplicarEstado changes _config, so carregar must have run before the automatic
 * checks can see a stored folder. iniciarBackup is the common path of manual and daily backups,
 * with _emAndamento keeping them from overlapping; aoEncerrar calls the service directly instead.
 */
#include "ui/pages/configuracao/backup_controller.h"

#include <QCoreApplication>

#include <cstdio>

#include "app/executor_dominio.h"
#include "core/errors/app_exception.h"
#include "data/db/database.h"
#include "services/backup/backup_service.h"
#include "services/backup/retencao_backup.h"

namespace quenora {

namespace {

QString textoDoInstante(std::chrono::local_seconds instante) {
    using namespace std::chrono;
    // Splitting at midnight leaves the time of day; seconds are dropped, so 14:07:59 is shown as
    // 14:07.
    const auto dia = floor<days>(instante);
    const year_month_day data{dia};
    const hh_mm_ss hora{instante - dia};
    char texto[32];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d às %02d:%02d", static_cast<unsigned>(data.day()),
                  static_cast<unsigned>(data.month()), static_cast<int>(data.year()),
                  static_cast<int>(hora.hours().count()), static_cast<int>(hora.minutes().count()));
    return QString::fromUtf8(texto);
}

QString mensagemDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const AppException& erro) {
        return QString::fromStdString(erro.message());
    } catch (const std::exception& erro) {
        return QStringLiteral("O backup falhou: %1. Os backups anteriores e os seus dados estão intactos.")
            .arg(QString::fromLocal8Bit(erro.what()));
    }
}

}  // namespace

BackupController::BackupController(std::shared_ptr<AppDatabase> db, std::filesystem::path pastaDocumentos,
                                   std::shared_ptr<const Relogio> relogio, std::shared_ptr<AppLogger> logger,
                                   QObject* pai)
    : QObject(pai),
      _db(std::move(db)),
      _pastaDocumentos(std::move(pastaDocumentos)),
      _relogio(std::move(relogio)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()) {
    // The daily check runs every hour; the first one a minute after start, off the start-up.
    _diario.setInterval(std::chrono::hours(1));
    // The hourly tick only asks whether a backup is due: with the newest one 23 h 30 min old it
    // starts nothing, and the next tick finds it 24 h 30 min old and starts one.
    connect(&_diario, &QTimer::timeout, this, &BackupController::criarSeDevido);
    _diario.start();
    _leituraAndamento.setInterval(100);
    connect(&_leituraAndamento, &QTimer::timeout, this, &BackupController::lerAndamento);
    QTimer::singleShot(std::chrono::minutes(1), this, &BackupController::criarSeDevido);
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &BackupController::aoEncerrar);
    }
}

BackupController::~BackupController() = default;

QString BackupController::pasta() const {
    return _config.pasta ? QString::fromStdString(*_config.pasta) : QString();
}

// Takes the database handle as a parameter and touches no member, so it can run off the UI thread.
BackupController::Estado BackupController::lerEstado(const std::shared_ptr<AppDatabase>& db) {
    Estado estado{BackupConfigRepo(db).ler(), std::nullopt};
    if (estado.config.pasta) {
        if (const auto arquivo = BackupService::maisRecente(*estado.config.pasta)) {
            // The time comes from the file name, not from the file's modification time.
            estado.ultimo = retencao_backup::instanteDoNome(arquivo->filename().string());
        }
    }
    return estado;
}

void BackupController::aplicarEstado(const Estado& estado) {
    if (estado.config != _config) {
        _config = estado.config;
        emit configuracaoChanged();
    }
    const auto agora = _relogio->paraLocal(_relogio->agora());
    // Exactly seven days is still on time; one second more is late. A chosen folder with no known
    // backup is late at once, while having no folder is never late.
    const bool atrasado =
        _config.pasta.has_value() && (!estado.ultimo || agora - *estado.ultimo > kPrazoAviso);
    QString texto = estado.ultimo ? QStringLiteral("Último backup: %1.").arg(textoDoInstante(*estado.ultimo))
                    : _config.pasta ? QStringLiteral("Nenhum backup encontrado nesta pasta.")
                                    : QStringLiteral("Escolha uma pasta para os backups automáticos.");
    if (atrasado) {
        texto += QStringLiteral(" Faça um backup: nenhum foi feito nos últimos 7 dias.");
    }
    if (texto != _ultimoBackup || atrasado != _atrasado) {
        _ultimoBackup = texto;
        _atrasado = atrasado;
        emit estadoChanged();
    }
}

void BackupController::carregar() {
    ExecutorDominio::executar(
        this, [db = _db] { return lerEstado(db); }, [this](const Estado& estado) { aplicarEstado(estado); },
        [this](std::exception_ptr falha) { definirErro(mensagemDaFalha(falha)); });
}

void BackupController::escolherPasta(const QUrl& pasta) {
    if (pasta.isLocalFile()) {
        definirPasta(pasta.toLocalFile());
    }
}

void BackupController::definirPasta(const QString& caminho) {
    // Works on a copy: _config keeps the stored values until the save has succeeded.
    BackupConfig config = _config;
    const QString limpo = caminho.trimmed();
    // A blank path clears the folder, which also stops the automatic backups.
    config.pasta = limpo.isEmpty() ? std::nullopt : std::optional<std::string>(limpo.toStdString());
    salvar(std::move(config));
}

void BackupController::definirManterUltimos(int quantidade) {
    BackupConfig config = _config;
    config.manterUltimos = quantidade;
    salvar(std::move(config));
}

void BackupController::salvar(BackupConfig config) {
    if (config == _config) {
        return;
    }
    ExecutorDominio::executar(
        this,
        [db = _db, config] {
            BackupConfigRepo(db).salvar(config);
            // Reading back after the write gives the settings as stored, together with the newest
            // backup of the folder now chosen.
            return lerEstado(db);
        },
        [this](const Estado& estado) {
            definirErro({});
            aplicarEstado(estado);
        },
        [this](std::exception_ptr falha) { definirErro(mensagemDaFalha(falha)); });
}

std::shared_ptr<BackupService> BackupController::servico() const {
    return std::make_shared<BackupService>(_db, _pastaDocumentos, _relogio, _logger);
}

void BackupController::criarAgora() {
    iniciarBackup(false);
}

void BackupController::criarSeDevido() {
    if (!_config.pasta || _emAndamento) {
        return;
    }
    // The folder is read again because its newest backup may have changed since the last check.
    ExecutorDominio::executar(
        this, [db = _db] { return lerEstado(db); },
        [this](const Estado& estado) {
            aplicarEstado(estado);
            const auto agora = _relogio->paraLocal(_relogio->agora());
            // The folder is tested again because aplicarEstado may just have replaced _config;
            // iniciarBackup likewise repeats the _emAndamento test, as a manual backup may have
            // begun during the read.
            if (_config.pasta && (!estado.ultimo || agora - *estado.ultimo >= kIntervaloAutomatico)) {
                iniciarBackup(true);
            }
        },
        [this](std::exception_ptr falha) { definirErro(mensagemDaFalha(falha)); });
}

void BackupController::iniciarBackup(bool somenteSeAlterado) {
    if (_emAndamento || !_config.pasta) {
        return;
    }
    definirErro({});
    // Sets _emAndamento before the work is handed over, so a second request returns at the guard
    // above.
    definirAndamento(true, 0, QStringLiteral("Preparando o backup"));
    // A copy, so settings changed during the backup do not affect it.
    const BackupConfig config = _config;
    // A new object for each run: the progress callback shares its ownership, and late reports of
    // an earlier run cannot reach this one.
    _andamento = std::make_shared<AndamentoCompartilhado>();
    auto progresso = [andamento = _andamento](double fracao, std::string_view etapa) {
        std::lock_guard trava(andamento->mutex);
        andamento->fracao = fracao;
        andamento->etapa = etapa;
    };
    _leituraAndamento.start();
    ExecutorDominio::executar(
        this,
        [servico = servico(), config, somenteSeAlterado, progresso] {
            return servico->criar(*config.pasta, config.manterUltimos, somenteSeAlterado, progresso);
        },
        [this](const ResultadoBackup& resultado) {
            _leituraAndamento.stop();
            definirAndamento(false, 1, {});
            // Reads the folder again so that the last-backup text takes in the new file.
            carregar();
            emit backupConcluido(true, resultado.criado
                                           ? QStringLiteral("Backup concluído.")
                                           : QStringLiteral("Nada mudou desde o último backup."));
        },
        [this](std::exception_ptr falha) {
            _leituraAndamento.stop();
            definirAndamento(false, 0, {});
            const QString mensagem = mensagemDaFalha(falha);
            _logger->error("backup: " + mensagem.toStdString());
            definirErro(mensagem);
            emit backupConcluido(false, mensagem);
        });
}

void BackupController::aoEncerrar() {
    if (!_config.pasta || _emAndamento) {
        return;  // a backup under way finishes on its thread (the pool is waited for)
    }
    try {
        // Runs on the calling thread, since the event loop is ending and a result posted to it
        // might not be delivered; the final true asks for a backup only if something changed.
        servico()->criar(*_config.pasta, _config.manterUltimos, true);
    } catch (const std::exception& erro) {
        _logger->error("backup ao encerrar", erro);
    }
}

void BackupController::lerAndamento() {
    // A tick that arrives after the end must not set _emAndamento back to true.
    if (!_andamento || !_emAndamento) {
        return;
    }
    // The backup's thread writes the fraction and the step under the same mutex, so the two are
    // read as a matching pair.
    std::lock_guard trava(_andamento->mutex);
    definirAndamento(true, _andamento->fracao, QString::fromStdString(_andamento->etapa));
}

void BackupController::definirAndamento(bool emAndamento, double progresso, const QString& etapa) {
    if (emAndamento == _emAndamento && progresso == _progresso && etapa == _etapa) {
        return;
    }
    _emAndamento = emAndamento;
    _progresso = progresso;
    _etapa = etapa;
    emit andamentoChanged();
}

void BackupController::definirErro(const QString& erro) {
    if (erro != _erro) {
        _erro = erro;
        emit estadoChanged();
    }
}

}  // namespace quenora
