#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/validators/cadastro_validator.h"

namespace quenora {

class MunicipiosIbge;

// The company form as typed, checked as a whole before anything is written.
struct TextosEmpresa {
    std::string cnpj;
    std::string razaoSocial;
    std::string inscricaoMunicipal;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    // As the company would keep it: none unless the option is 3 (ME/EPP).
    std::optional<int> regimeApuracaoSimplesNacional;
    std::optional<int> regimeEspecialTributacao;
    std::string percentual;
    std::string email;
    std::string telefone;
    std::string serieDps;
    std::string ultimaNfse;
};

// One refused field: its key (the controller's property name) and the message under it.
struct ErroCampo {
    std::string campo;
    std::string mensagem;

    bool operator==(const ErroCampo&) const = default;
};

// The company form's rules: what each field may hold (the database's limits included), the
// choices of the three coded fields, the tax regime's combinations (RegimeTributarioValidator,
// shared with quenora-cli and the issuing pipeline) and the phone's mask.
class ValidacaoEmpresa {
  public:
    // Longest text each field accepts while typing (the masked CNPJ and phone included).
    static constexpr int kMaxCnpj = 18;
    static constexpr int kMaxRazaoSocial = 150;
    static constexpr int kMaxInscricaoMunicipal = 30;
    static constexpr int kMaxCodigoIbge = 7;
    static constexpr int kMaxPercentual = 6;
    static constexpr int kMaxEmail = 150;
    static constexpr int kMaxTelefone = 15;
    static constexpr int kMaxSerieDps = 5;
    static constexpr int kMaxUltimaNfse = 15;

    static inline const std::string kRazaoSocialObrigatoria = "Razão social é obrigatória";
    // The domain refuses the same values with the same texts, whoever writes them.
    static constexpr const std::string& kEscolhaSimples = CadastroValidator::kEscolhaSimples;
    static constexpr const std::string& kEscolhaRegime = CadastroValidator::kEscolhaRegime;
    static inline const std::string kTelefoneInvalido = "Informe o telefone com DDD: 10 ou 11 dígitos.";
    static constexpr const std::string& kUltimaNfseInvalida = CadastroValidator::kUltimaNfseInvalida;
    static constexpr const std::string& kMunicipioDesconhecido = CadastroValidator::kMunicipioDesconhecido;
    static std::string limite(int maximo);

    // The Simples Nacional options (1, 2, 3), the Simples apportionment regimes (1, 2, 3, for
    // option 3) and the special regimes of the national layout, as (code, label).
    static const std::vector<std::pair<int, std::string>>& opcoesSimples();
    static const std::vector<std::pair<int, std::string>>& regimesApuracao();
    static const std::vector<std::pair<int, std::string>>& regimesEspeciais();

    // Every refused field, in the form's order. The municipality table is checked only when
    // given (the code's shape always is).
    static std::vector<ErroCampo> validar(const TextosEmpresa& textos, const MunicipiosIbge* municipios);

    // Digits only, or none when the text holds anything but digits, blanks and ()-+. marks.
    static std::optional<std::string> digitosTelefone(std::string_view texto);
    // "(11) 3456-7890", "(11) 98765-4321", and the partial forms while typing; a text that is
    // not a phone (letters, more than 11 digits) is returned unchanged.
    static std::string mascaraTelefone(std::string_view texto);
};

}  // namespace quenora
