/*
 * Checks coded and numeric fields against fixed lists and ranges, without keeping any state. The
 * validate methods return nothing for an accepted value and the message to show for a refused one,
 * leaving the caller to decide how to stop. numeroDpsSeguinte instead throws when no number is
 * left, and somar reports overflow as an empty result.
 */
#include "core/validators/cadastro_validator.h"

#include <algorithm>
#include <array>

#include "core/errors/app_exception.h"
#include "core/formatters/moeda_formatter.h"

namespace quenora {

std::optional<std::string> CadastroValidator::validateAmbiente(int ambiente) {
    return ambiente == 1 || ambiente == 2 ? std::nullopt : std::optional(kAmbienteInvalido);
}

std::optional<std::string> CadastroValidator::validateOpcaoSimples(int opcao) {
    return opcao >= 1 && opcao <= 3 ? std::nullopt : std::optional(kEscolhaSimples);
}

std::optional<std::string> CadastroValidator::validateRegimeEspecial(std::optional<int> regime) {
    // An absent value is accepted; 7 and 8 fall in the gap between the two accepted sets and are
    // refused.
    if (!regime || (*regime >= 0 && *regime <= 6) || *regime == 9) {
        return std::nullopt;
    }
    return kEscolhaRegime;
}

std::optional<std::string> CadastroValidator::validatePTotTribSn(std::optional<std::int64_t> escalada) {
    // The percentage is held in hundredths, so 6,50 % is 650; both 0 and 100,00 % (10000) are
    // refused.
    if (!escalada || (*escalada >= kMinimoPTotTribSn && *escalada <= kMaximoPTotTribSn)) {
        return std::nullopt;
    }
    return kPercentualInvalido;
}

std::optional<std::string> CadastroValidator::validateUltimaNfse(std::optional<std::int64_t> numero) {
    // Zero passes here, unlike in validateNumeroDps, which starts at 1.
    if (!numero || (*numero >= 0 && *numero <= kMaximoNumeroDps)) {
        return std::nullopt;
    }
    return kUltimaNfseInvalida;
}

std::optional<std::string> CadastroValidator::validateNumeroDps(std::int64_t numero) {
    return numero >= 1 && numero <= kMaximoNumeroDps ? std::nullopt : std::optional(kNumeroDpsInvalido);
}

std::optional<std::string> CadastroValidator::validateUf(std::string_view uf) {
    static constexpr std::array<std::string_view, 27> kUfs{
        "AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
        "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    // The comparison is exact, so "sp" or "SP " is refused; callers must pass two upper-case
    // letters.
    return std::find(kUfs.begin(), kUfs.end(), uf) != kUfs.end() ? std::nullopt : std::optional(kUfInvalida);
}

std::optional<std::string> CadastroValidator::validateTipoDocumento(int tipo) {
    return tipo == 1 || tipo == 2 || tipo == 3 ? std::nullopt : std::optional(kTipoDocumentoInvalido);
}

std::optional<std::string> CadastroValidator::validateValor(std::int64_t centavos, std::string_view rotulo) {
    if (centavos >= 0 && centavos <= kMaximoCentavos) {
        return std::nullopt;
    }
    // Both limits are inclusive, and the upper one in the text is formatted from the constant that
    // is tested, so they cannot drift apart.
    return std::string(rotulo) + " deve estar entre " + MoedaFormatter::format(0) + " e " +
           MoedaFormatter::format(kMaximoCentavos) + ".";
}

std::int64_t CadastroValidator::numeroDpsSeguinte(std::int64_t ultimo) {
    // Testing before adding also keeps the sum below from overflowing.
    if (ultimo >= kMaximoNumeroDps) {
        throw BusinessException(kNumeracaoEsgotada, {.code = "NUMERACAO_DPS_ESGOTADA"});
    }
    // A negative value counts as 0, so the first number is 1.
    return std::max<std::int64_t>(ultimo, 0) + 1;
}

std::optional<std::int64_t> CadastroValidator::somar(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t soma = 0;
    // Signed overflow is undefined behaviour in C++, so the builtin detects it instead of a check
    // on the finished sum.
    if (__builtin_add_overflow(a, b, &soma)) {
        return std::nullopt;
    }
    return soma;
}

}  // namespace quenora
