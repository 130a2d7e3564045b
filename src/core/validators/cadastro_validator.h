#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// The coded and numeric fields of the registrations and notes, checked where they are written
// (the repositories) and again before a DPS is built, so every front end gets the same refusal:
// the code lists of the national layout and its limits (money: 15 digits, 2 of them decimals;
// nDPS: 1 to 15 digits). The messages are those the forms show.
class CadastroValidator {
  public:
    static constexpr std::int64_t kMaximoCentavos = 999'999'999'999'999;  // 9.999.999.999.999,99
    static constexpr std::int64_t kMaximoNumeroDps = 999'999'999'999'999;
    static constexpr std::int64_t kMinimoPTotTribSn = 1;     // 0,01 %
    static constexpr std::int64_t kMaximoPTotTribSn = 9999;  // 99,99 %

    static inline const std::string kAmbienteInvalido =
        "Escolha o ambiente: 1 (produção) ou 2 (homologação).";
    static inline const std::string kEscolhaSimples = "Escolha a opção pelo Simples Nacional.";
    static inline const std::string kEscolhaRegime = "Escolha um regime especial da lista ou \"Nenhum\".";
    static inline const std::string kPercentualInvalido = "Informe um percentual entre 0,01 e 99,99.";
    static inline const std::string kUltimaNfseInvalida = "Informe só o número da nota, até 15 dígitos.";
    static inline const std::string kMunicipioDesconhecido =
        "Código IBGE não encontrado na tabela de municípios.";
    static inline const std::string kUfInvalida =
        "UF inválida: use a sigla de um estado brasileiro (ex.: SP).";
    static inline const std::string kTipoDocumentoInvalido =
        "Tipo de documento inválido: use 1 (CPF) ou 2 (CNPJ).";
    static inline const std::string kNumeroDpsInvalido =
        "Número da DPS deve estar entre 1 e 999999999999999.";
    static inline const std::string kNumeracaoEsgotada =
        "A numeração da DPS desta série chegou ao limite do leiaute nacional (999999999999999). Use outra "
        "série da DPS.";

    static std::optional<std::string> validateAmbiente(int ambiente);
    // 1 Não optante, 2 MEI, 3 ME/EPP.
    static std::optional<std::string> validateOpcaoSimples(int opcao);
    // None and 0 mean "Nenhum"; otherwise 1 to 6 or 9.
    static std::optional<std::string> validateRegimeEspecial(std::optional<int> regime);
    static std::optional<std::string> validatePTotTribSn(std::optional<std::int64_t> escalada);
    // 0 (none yet) to 15 digits.
    static std::optional<std::string> validateUltimaNfse(std::optional<std::int64_t> numero);
    static std::optional<std::string> validateNumeroDps(std::int64_t numero);
    static std::optional<std::string> validateUf(std::string_view uf);
    static std::optional<std::string> validateTipoDocumento(int tipo);
    // 0 to 9.999.999.999.999,99; `rotulo` names the value ("Valor do serviço").
    static std::optional<std::string> validateValor(std::int64_t centavos, std::string_view rotulo);

    // The number after `ultimo`; BusinessException when it would leave the layout's 15 digits.
    static std::int64_t numeroDpsSeguinte(std::int64_t ultimo);
    // a + b, or none when the sum does not fit in 64 bits.
    static std::optional<std::int64_t> somar(std::int64_t a, std::int64_t b) noexcept;
};

}  // namespace quenora
