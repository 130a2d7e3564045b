#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/app_logger.h"
#include "platform/relogio.h"

namespace quenora {

class AppDatabase;

// Progress of long work: the fraction done (0 to 1) and what is being done, in Portuguese.
using ProgressoBackup = std::function<void(double fracao, std::string_view etapa)>;

struct ResultadoBackup {
    bool criado = false;  // false: nothing changed since the newest backup (somenteSeAlterado)
    std::filesystem::path arquivo;
    std::size_t arquivos = 0;            // files in the backup, the database among them
    std::size_t reaproveitados = 0;      // entries copied as they were from the previous backup
    std::vector<std::string> removidos;  // older backups removed by the retention
};

struct ResultadoVerificacao {
    std::filesystem::path arquivo;
    int versaoEsquema = 0;
    std::string criadoEm;
    std::size_t arquivos = 0;
    std::uint64_t bytes = 0;
};

struct ResultadoRestauracao {
    std::filesystem::path pasta;
    int versaoEsquemaBackup = 0;
    int versaoEsquemaAtual = 0;
    std::size_t arquivos = 0;
    std::int64_t empresas = 0;
    std::int64_t notas = 0;
};

// Backups of the whole fiscal record: a consistent snapshot of the database taken while the app
// runs (SQLite's online backup), every note's files, and "manifesto.json" with the schema version
// and a SHA-256 per file, written as one zip under a temporary name and renamed only when it is
// complete and on disk. A backup after the first copies the entries of unchanged files from the
// previous one without compressing them again (a note's files never change once authorised).
// Errors a user can act on are BusinessException with the messages below.
class BackupService {
  public:
    static constexpr const char* kMensagemSemEspaco =
        "Não há espaço suficiente em “{pasta}” para o backup. Nada foi gravado; os backups anteriores e os "
        "seus dados estão intactos.";
    static constexpr const char* kMensagemPastaSemPermissao =
        "Não é possível gravar na pasta de backup “{pasta}”. Escolha outra pasta ou verifique as permissões; "
        "os backups anteriores e os seus dados estão intactos.";
    static constexpr const char* kMensagemDanificado =
        "O arquivo “{arquivo}” está danificado ou não é um backup do Quenora.";
    static constexpr const char* kMensagemHashDiferente =
        "O backup “{arquivo}” não confere: o conteúdo de “{entrada}” não corresponde ao manifesto (arquivo "
        "alterado ou danificado).";
    static constexpr const char* kMensagemBancoDanificado =
        "O banco de dados dentro do backup “{arquivo}” está danificado (a verificação de integridade "
        "falhou).";
    static constexpr const char* kMensagemVersaoMaisNova =
        "Este backup foi criado por uma versão mais nova do Quenora (esquema {backup}; esta versão conhece "
        "até "
        "o {atual}). Atualize o Quenora para restaurá-lo; nada foi alterado.";
    static constexpr const char* kMensagemDestinoOcupado =
        "A pasta “{pasta}” já existe e não está vazia. Escolha uma pasta nova para restaurar; nada foi "
        "alterado.";

    BackupService(std::shared_ptr<AppDatabase> db, std::filesystem::path pastaDocumentos,
                  std::shared_ptr<const Relogio> relogio = Relogio::sistema(),
                  std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>());

    // A new backup in `pastaBackups` (created if missing), then the retention: the newest
    // `manterUltimos` plus the newest of each month of five years are kept. With
    // `somenteSeAlterado`, nothing is written when the database and the files are those of
    // the newest backup there.
    ResultadoBackup criar(const std::filesystem::path& pastaBackups, int manterUltimos,
                          bool somenteSeAlterado = false, const ProgressoBackup& progresso = {}) const;

    // Reads every file of a backup and checks its size and SHA-256 against the manifest, and
    // runs SQLite's integrity check on the database inside it.
    static ResultadoVerificacao verificar(const std::filesystem::path& backup,
                                          const ProgressoBackup& progresso = {});

    // Restores a backup into `novaPasta` (absent or empty), checking every file on the way; an
    // older database is brought to the current schema, a newer one refused. Nothing is left
    // in `novaPasta` when it fails.
    static ResultadoRestauracao restaurar(const std::filesystem::path& backup,
                                          const std::filesystem::path& novaPasta,
                                          const ProgressoBackup& progresso = {});

    // The newest backup in `pasta`, by the time in its name.
    static std::optional<std::filesystem::path> maisRecente(const std::filesystem::path& pasta);

  private:
    std::shared_ptr<AppDatabase> _db;
    std::filesystem::path _pastaDocumentos;
    std::shared_ptr<const Relogio> _relogio;
    std::shared_ptr<AppLogger> _logger;
};

}  // namespace quenora
