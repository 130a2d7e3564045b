/*
 * Stores the backup settings in a single row with id 1. Reading returns the struct's defaults
 * while that row is absent; saving checks the values first, then updates the row or creates it in
 * one transaction.
 */
#include "data/repositories/backup_config_repo.h"

#include <filesystem>

#include "core/errors/app_exception.h"

namespace quenora {

BackupConfig BackupConfigRepo::ler() {
    const auto linha = _db->selectUm("SELECT pasta, manter_ultimos FROM backup_config WHERE id = 1");
    if (!linha) {
        return {};
    }
    return {.pasta = linha->ler<std::optional<std::string>>(0), .manterUltimos = linha->ler<int>(1)};
}

void BackupConfigRepo::salvar(const BackupConfig& config) {
    if (config.manterUltimos < 1 || config.manterUltimos > BackupConfig::kManterUltimosMaximo) {
        throw ValidationException("Mantenha entre 1 e 1000 backups recentes.");
    }
    if (config.pasta && !std::filesystem::path(*config.pasta).is_absolute()) {
        throw ValidationException("Escolha a pasta de backup pelo caminho completo.");
    }
    _db->transaction([&] {
        const ValoresColunas valores{{"pasta", paraValorDb(config.pasta)},
                                     {"manter_ultimos", static_cast<std::int64_t>(config.manterUltimos)}};
        // Zero rows changed means nothing has been saved yet, so the same values are inserted with
        // the fixed id 1, the one ler looks for.
        if (_db->update(_db->backupConfig(), valores, "id = 1") == 0) {
            ValoresColunas comId = valores;
            comId.push_back({"id", std::int64_t{1}});
            _db->insert(_db->backupConfig(), comId);
        }
    });
}

}  // namespace quenora
