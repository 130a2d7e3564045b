#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quenora::retencao_backup {

// Backups are named "quenora-backup-AAAAMMDD-HHMMSS.zip" (local time of their creation).
std::string nomeDoBackup(std::chrono::local_seconds criadoEm);
// The creation time a backup's name gives; none for any other name.
std::optional<std::chrono::local_seconds> instanteDoNome(const std::string& nome);

inline constexpr int kManterUltimosPadrao = 30;
inline constexpr int kMesesMensais = 60;  // five years

// Of the files named `nomes`, the backups to remove: every backup except the newest
// `manterUltimos` and the newest of each month of the last five years (counted from `hoje`'s
// month). Names that are not backups are never chosen.
std::vector<std::string> aRemover(const std::vector<std::string>& nomes, std::chrono::local_days hoje,
                                  int manterUltimos);

}  // namespace quenora::retencao_backup
