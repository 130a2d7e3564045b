#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenora {

// A company's tax regime as the national layout checks it in prest/regTrib: the Simples
// Nacional option (opSimpNac), the Simples apportionment regime (regApTribSN) and the special
// regime (regEspTrib, where none and 0 both mean "Nenhum"). The one rule shared by the
// configuration form, quenora-cli and the issuing pipeline.
class RegimeTributarioValidator {
  public:
    // The company's field each refusal asks to correct.
    static inline const std::string kCampoRegimeApuracao = "regimeApuracaoSimplesNacional";
    static inline const std::string kCampoRegimeEspecial = "regimeEspecialTributacao";

    static constexpr int kOpcaoMei = 2;
    static constexpr int kOpcaoMeEpp = 3;
    // regApTribSN 1: federal and municipal taxes through the Simples.
    static constexpr int kApuracaoTudoPeloSn = 1;

    static inline const std::string kEscolhaRegimeApuracao =
        "Escolha um dos regimes de apuração do Simples Nacional da lista (1, 2 ou 3).";
    // E0162
    static inline const std::string kApuracaoSoParaMeEpp =
        "O regime de apuração do Simples Nacional só se informa quando a opção pelo Simples Nacional é "
        "\"Optante - Microempresa ou Empresa de Pequeno Porte\" (ME/EPP).";
    // E0166
    static inline const std::string kApuracaoObrigatoria =
        "Escolha o regime de apuração do Simples Nacional: é obrigatório quando a opção pelo Simples "
        "Nacional é \"Optante - Microempresa ou Empresa de Pequeno Porte\" (ME/EPP).";
    // E0174
    static inline const std::string kMeiSemRegimeEspecial =
        "Com a opção pelo Simples Nacional MEI, o regime especial de tributação deve ser \"Nenhum\".";
    // E0175
    static inline const std::string kTudoPeloSnSemRegimeEspecial =
        "Quando o regime de apuração do Simples Nacional é o dos tributos federais e municipal pelo SN, o "
        "regime especial de tributação deve ser \"Nenhum\".";

    // One broken rule: the field to correct, the layout's rule (E0162, E0166, E0174, E0175, or
    // "regApTribSN" for a code outside the layout's list) and the Portuguese message.
    struct Recusa {
        std::string campo;
        std::string codigo;
        std::string mensagem;

        bool operator==(const Recusa&) const = default;
    };

    // The regimes de apuração (regApTribSN) as (code, the layout's text).
    static const std::vector<std::pair<int, std::string>>& regimesApuracao();

    // The first rule the combination breaks, or none: a regime de apuração outside 1 to 3, or
    // given for an option other than 3 (E0162); none for option 3 (E0166); a special regime for
    // a MEI (E0174) or for an ME/EPP whose regime de apuração is 1 (E0175).
    static std::optional<Recusa> validar(int opcaoSimplesNacional, std::optional<int> regimeApuracao,
                                         std::optional<int> regimeEspecial);

    // As validar, throwing ValidationException (message, field) for the broken rule.
    static void exigir(int opcaoSimplesNacional, std::optional<int> regimeApuracao,
                       std::optional<int> regimeEspecial);

    // What a company keeps and a DPS declares: the regime for option 3, none for any other.
    static std::optional<int> regimeApuracaoEfetivo(int opcaoSimplesNacional,
                                                    std::optional<int> regimeApuracao);
};

}  // namespace quenora
