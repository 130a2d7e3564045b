#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/relogio.h"

namespace quenora {

// Competência "AAAA-MM": a four-digit year and a month 01-12, not after the current local month.
// The text is never trimmed: a competência with a blank around it is malformed.
class CompetenciaValidator {
  public:
    struct AnoMes {
        int ano;
        int mes;
    };

    // Year and month when the text matches ^(\d{4})-(0[1-9]|1[0-2])$.
    // The national system has no competência before this year.
    static constexpr int kAnoMinimo = 2000;
    static std::optional<AnoMes> lerPadrao(std::string_view competencia);

    static bool isValid(std::string_view competencia, const Relogio& relogio = *Relogio::sistema());
    static std::optional<std::string> validate(std::optional<std::string_view> valor,
                                               const Relogio& relogio = *Relogio::sistema());
};

}  // namespace quenora
