/*
 * Decides whether a Simples Nacional option, an apportionment regime and a special regime may go
 * together. validar holds the rules and stops at the first one broken, so the order of its checks
 * decides which refusal the user sees; exigir turns that refusal into an exception. Calls share no
 * state but the constant list of regimes.
 */
#include "core/validators/regime_tributario_validator.h"

#include "core/errors/app_exception.h"

namespace quenora {

namespace {

// None and 0 count alike as no special regime.
bool temRegimeEspecial(std::optional<int> regimeEspecial) {
    return regimeEspecial.has_value() && *regimeEspecial != 0;
}

}  // namespace

const std::vector<std::pair<int, std::string>>& RegimeTributarioValidator::regimesApuracao() {
    // The codes must agree with the 1 to 3 range written out in validar: adding one means changing
    // both.
    static const std::vector<std::pair<int, std::string>> regimes = {
        {1, "Regime de apuração dos tributos federais e municipal pelo SN"},
        {2,
         "Regime de apuração dos tributos federais pelo SN e ISSQN por fora do SN conforme respectiva "
         "legislação municipal do tributo"},
        {3,
         "Regime de apuração dos tributos federais e municipal por fora do SN conforme respectivas "
         "legislações federal e municipal de cada tributo"}};
    return regimes;
}

std::optional<RegimeTributarioValidator::Recusa> RegimeTributarioValidator::validar(
    int opcaoSimplesNacional, std::optional<int> regimeApuracao, std::optional<int> regimeEspecial) {
    // Runs before the option is looked at: option 1 with regime 7 is refused as regApTribSN, not
    // as E0162.
    if (regimeApuracao && (*regimeApuracao < 1 || *regimeApuracao > 3)) {
        return Recusa{kCampoRegimeApuracao, "regApTribSN", kEscolhaRegimeApuracao};
    }
    if (opcaoSimplesNacional == kOpcaoMeEpp) {
        if (!regimeApuracao) {
            return Recusa{kCampoRegimeApuracao, "E0166", kApuracaoObrigatoria};
        }
        // The E0166 check above guarantees a value to dereference. Regimes 2 and 3 accept a
        // special regime.
        if (*regimeApuracao == kApuracaoTudoPeloSn && temRegimeEspecial(regimeEspecial)) {
            return Recusa{kCampoRegimeEspecial, "E0175", kTudoPeloSnSemRegimeEspecial};
        }
        return std::nullopt;
    }
    if (regimeApuracao) {
        return Recusa{kCampoRegimeApuracao, "E0162", kApuracaoSoParaMeEpp};
    }
    if (opcaoSimplesNacional == kOpcaoMei && temRegimeEspecial(regimeEspecial)) {
        return Recusa{kCampoRegimeEspecial, "E0174", kMeiSemRegimeEspecial};
    }
    return std::nullopt;
}

void RegimeTributarioValidator::exigir(int opcaoSimplesNacional, std::optional<int> regimeApuracao,
                                       std::optional<int> regimeEspecial) {
    if (auto recusa = validar(opcaoSimplesNacional, regimeApuracao, regimeEspecial)) {
        throw ValidationException(recusa->mensagem, {.field = recusa->campo, .code = recusa->codigo});
    }
}

std::optional<int> RegimeTributarioValidator::regimeApuracaoEfetivo(int opcaoSimplesNacional,
                                                                    std::optional<int> regimeApuracao) {
    // Drops instead of refusing: option 2 with regime 1 gives none here, while validar answers
    // E0162.
    return opcaoSimplesNacional == kOpcaoMeEpp ? regimeApuracao : std::nullopt;
}

}  // namespace quenora
