/*
 * Reads a "AAAA-MM" text and checks it against a lowest year and the clock passed in. lerPadrao
 * settles the form alone, and isValid adds the two limits. validate repeats the steps in order so
 * that each failure gets its own message.
 */
#include "core/validators/competencia_validator.h"

#include "core/utils/texto.h"

namespace quenora {

std::optional<CompetenciaValidator::AnoMes> CompetenciaValidator::lerPadrao(std::string_view c) {
    // The length test comes first because the indexing and substr calls after it rely on seven
    // bytes.
    if (c.size() != 7 || c[4] != '-' || !texto::somenteDigitos(c.substr(0, 4)) ||
        !texto::somenteDigitos(c.substr(5, 2))) {
        return std::nullopt;
    }
    const int ano = (c[0] - '0') * 1000 + (c[1] - '0') * 100 + (c[2] - '0') * 10 + (c[3] - '0');
    const int mes = (c[5] - '0') * 10 + (c[6] - '0');
    if (mes < 1 || mes > 12) {
        return std::nullopt;
    }
    return AnoMes{ano, mes};
}

bool CompetenciaValidator::isValid(std::string_view competencia, const Relogio& relogio) {
    const auto anoMes = lerPadrao(competencia);
    if (!anoMes || anoMes->ano < kAnoMinimo) {
        return false;
    }
    // The local date decides the month: around midnight at a month's end, UTC may already be in
    // another one.
    const std::chrono::year_month_day hoje{
        std::chrono::floor<std::chrono::days>(relogio.paraLocal(relogio.agora()))};
    const int atual =
        static_cast<int>(hoje.year()) * 12 + static_cast<int>(static_cast<unsigned>(hoje.month()));
    // Counting in months makes years comparable: 2024-12 is 24300 and 2025-01 is 24301. The
    // current month itself is accepted.
    return anoMes->ano * 12 + anoMes->mes <= atual;
}

std::optional<std::string> CompetenciaValidator::validate(std::optional<std::string_view> valor,
                                                          const Relogio& relogio) {
    if (texto::emBranco(valor)) {
        return "Competência é obrigatória";
    }
    if (!lerPadrao(*valor)) {
        return "Competência deve estar no formato AAAA-MM";
    }
    if (lerPadrao(*valor)->ano < kAnoMinimo) {
        return "Competência não pode ser anterior a 2000";
    }
    // Form and lowest year have already passed, so a refusal here can only mean a future month.
    if (!isValid(*valor, relogio)) {
        return "Competência não pode ser futura";
    }
    return std::nullopt;
}

}  // namespace quenora
