/*
 * Names backups by their creation time and picks the old ones to remove, working on names alone
 * without touching the disk. nomeDoBackup and instanteDoNome must stay in step, since aRemover
 * knows a backup's age just from its name. A change of format in one of them alone would leave new
 * backups unrecognised and so never removed.
 */
#include "services/backup/retencao_backup.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace quenora::retencao_backup {

namespace {

constexpr std::string_view kPrefixo = "quenora-backup-";
constexpr std::string_view kSufixo = ".zip";

bool soDigitos(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only, which instanteDoNome checks first; its slices have at most four, so the int
// cannot overflow.
int numero(std::string_view texto) {
    int valor = 0;
    for (char c : texto) {
        valor = valor * 10 + (c - '0');
    }
    return valor;
}

// Numbers the months without a gap between years, so that a subtraction gives the distance:
// December 2024 is 24299 and January 2025 is 24300.
int indiceDoMes(std::chrono::year_month mes) {
    return static_cast<int>(mes.year()) * 12 + static_cast<int>(static_cast<unsigned>(mes.month())) - 1;
}

}  // namespace

std::string nomeDoBackup(std::chrono::local_seconds criadoEm) {
    using namespace std::chrono;
    const auto dia = floor<days>(criadoEm);
    const year_month_day data{dia};
    const hh_mm_ss hora{criadoEm - dia};
    char texto[64];
    std::snprintf(texto, sizeof texto, "quenora-backup-%04d%02u%02u-%02d%02d%02d.zip",
                  static_cast<int>(data.year()), static_cast<unsigned>(data.month()),
                  static_cast<unsigned>(data.day()), static_cast<int>(hora.hours().count()),
                  static_cast<int>(hora.minutes().count()), static_cast<int>(hora.seconds().count()));
    return texto;
}

std::optional<std::chrono::local_seconds> instanteDoNome(const std::string& nome) {
    using namespace std::chrono;
    // quenora-backup-AAAAMMDD-HHMMSS.zip
    if (nome.size() != kPrefixo.size() + 15 + kSufixo.size() || !nome.starts_with(kPrefixo) ||
        !nome.ends_with(kSufixo)) {
        return std::nullopt;
    }
    // The 15 characters are eight of date, a dash and six of time.
    const std::string_view meio = std::string_view(nome).substr(kPrefixo.size(), 15);
    if (meio[8] != '-' || !soDigitos(meio.substr(0, 8)) || !soDigitos(meio.substr(9))) {
        return std::nullopt;
    }
    const year_month_day data{year{numero(meio.substr(0, 4))},
                              month{static_cast<unsigned>(numero(meio.substr(4, 2)))},
                              day{static_cast<unsigned>(numero(meio.substr(6, 2)))}};
    const int h = numero(meio.substr(9, 2));
    const int m = numero(meio.substr(11, 2));
    const int s = numero(meio.substr(13, 2));
    // ok() refuses dates that do not exist, such as 20250230.
    if (!data.ok() || h > 23 || m > 59 || s > 59) {
        return std::nullopt;
    }
    return local_days{data} + hours{h} + minutes{m} + seconds{s};
}

std::vector<std::string> aRemover(const std::vector<std::string>& nomes, std::chrono::local_days hoje,
                                  int manterUltimos) {
    using namespace std::chrono;
    std::vector<std::pair<local_seconds, std::string>> backups;
    for (const auto& nome : nomes) {
        if (auto instante = instanteDoNome(nome)) {
            backups.emplace_back(*instante, nome);
        }
    }
    // Newest first: both the count of the latest backups and the choice of each month's newest
    // rely on this order.
    std::sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a > b; });

    const year_month_day diaDeHoje{hoje};
    const int mesAtual = indiceDoMes(diaDeHoje.year() / diaDeHoje.month());
    std::set<int> mesesGuardados;
    std::vector<std::string> remover;
    for (std::size_t i = 0; i < backups.size(); ++i) {
        const year_month_day data{floor<days>(backups[i].first)};
        const int mes = indiceDoMes(data.year() / data.month());
        // At least one is kept, so a manterUltimos of zero or less still spares the newest backup.
        const bool entreOsUltimos = static_cast<int>(i) < std::max(manterUltimos, 1);
        // insert succeeds just for the first backup met in a month, its newest. It runs for the
        // latest ones too, so a month they already cover does not keep an extra one. With hoje in
        // March 2025 (24302), April 2020 (24243) is 59 months back and kept, March 2020 is 60 back
        // and not.
        const bool mensal = mesAtual - mes < kMesesMensais && mesesGuardados.insert(mes).second;
        if (!entreOsUltimos && !mensal) {
            remover.push_back(backups[i].second);
        }
    }
    return remover;
}

}  // namespace quenora::retencao_backup
