#pragma once

#include <memory>
#include <optional>
#include <string>

#include "data/db/database.h"

namespace quenora {

// The automatic backups' settings. No folder: automatic backups are off.
struct BackupConfig {
    static constexpr int kManterUltimosPadrao = 30;
    static constexpr int kManterUltimosMaximo = 1000;

    std::optional<std::string> pasta;
    int manterUltimos = kManterUltimosPadrao;

    bool operator==(const BackupConfig&) const = default;
};

// The one row of `backup_config`.
class BackupConfigRepo {
  public:
    explicit BackupConfigRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

    // The defaults until something is saved.
    BackupConfig ler();
    // ValidationException when the count is outside 1..1000 or the folder is not absolute.
    void salvar(const BackupConfig& config);

  private:
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
