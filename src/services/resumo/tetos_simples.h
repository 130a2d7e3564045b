#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quenora {

// What a ceiling is compared with: the calendar year's revenue or the last 12 months'.
enum class BaseTeto { anoCalendario, dozeMeses };

// One revenue ceiling of a Simples Nacional option and the day it took effect.
struct TetoSimples {
    int opcaoSimplesNacional = 0;  // 2 MEI, 3 ME/EPP
    std::string nome;
    std::int64_t limiteCentavos = 0;
    BaseTeto base = BaseTeto::dozeMeses;
    std::chrono::year_month_day vigenteDesde{};
    std::string norma;

    bool operator==(const TetoSimples&) const = default;
};

// The shipped table of ceilings (assets/tabelas/tetos_simples.json): a change of the law is a
// new row with the day it takes effect, not a change of code.
class TetosSimples {
  public:
    explicit TetosSimples(std::vector<TetoSimples> tetos);

    // Throws std::runtime_error when the file is missing or a row is malformed.
    static TetosSimples carregar(const std::filesystem::path& pastaAssets);

    // The ceiling of the option in force on `dia`; none for an option without one (not an
    // optant) or a day before the first row.
    std::optional<TetoSimples> vigente(int opcaoSimplesNacional, std::chrono::year_month_day dia) const;

  private:
    std::vector<TetoSimples> _tetos;
};

}  // namespace quenora
