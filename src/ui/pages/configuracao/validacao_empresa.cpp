/*
 * Validates the whole company form and supplies the code lists and the phone mask that go with it.
 * validar runs through the fields in order and collects refusals in a list instead of stopping at
 * the first, so an empty list means the form is accepted. Checks within a field are chained, so
 * the field's own rules give it one message at most, and the tax combination is examined only
 * after the option and special regime hold known codes. The phone check and the mask share
 * digitosTelefone, which decides what counts as phone text.
 */
#include "ui/pages/configuracao/validacao_empresa.h"

#include <algorithm>

#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "services/fiscal/municipios_ibge.h"
#include "ui/pages/configuracao/empresa_form_logica.h"

namespace quenora {

namespace {

// Characters counted as typed by the user (UTF-8 code points), as the field counts them.
std::size_t caracteres(std::string_view texto) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so "São" takes four bytes but
    // counts as three. Counting bytes would refuse accented names that are within the limit.
    return static_cast<std::size_t>(std::count_if(
        texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The limit itself is accepted: with a maximum of 150, the first refused length is 151.
bool longoDemais(std::string_view texto, int maximo) {
    return caracteres(texto) > static_cast<std::size_t>(maximo);
}

// Digits are always allowed on top of permitidos, and an empty text passes. The test goes byte by
// byte, so accented letters fail as long as permitidos is plain ASCII.
bool soCaracteresDe(std::string_view texto, std::string_view permitidos) {
    return std::all_of(texto.begin(), texto.end(), [permitidos](char c) {
        return (c >= '0' && c <= '9') || permitidos.find(c) != std::string_view::npos;
    });
}

}  // namespace

std::string ValidacaoEmpresa::limite(int maximo) {
    return "Use no máximo " + std::to_string(maximo) + " caracteres.";
}

// validar accepts exactly the codes of this list, so a code added here also becomes valid. The
// static list lives until the program ends, which makes the returned reference safe to keep.
const std::vector<std::pair<int, std::string>>& ValidacaoEmpresa::opcoesSimples() {
    static const std::vector<std::pair<int, std::string>> opcoes = {
        {1, "Não Optante"},
        {2, "Optante - Microempresário Individual (MEI)"},
        {3, "Optante - Microempresa ou Empresa de Pequeno Porte"}};
    return opcoes;
}

const std::vector<std::pair<int, std::string>>& ValidacaoEmpresa::regimesApuracao() {
    return RegimeTributarioValidator::regimesApuracao();
}

// Codes jump from 6 to 9. "No special regime" has no entry: validar lets both an absent value and
// 0 through before it consults the list.
const std::vector<std::pair<int, std::string>>& ValidacaoEmpresa::regimesEspeciais() {
    static const std::vector<std::pair<int, std::string>> regimes = {{1, "Ato Cooperado (Cooperativa)"},
                                                                     {2, "Estimativa"},
                                                                     {3, "Microempresa Municipal"},
                                                                     {4, "Notário ou Registrador"},
                                                                     {5, "Profissional Autônomo"},
                                                                     {6, "Sociedade de Profissionais"},
                                                                     {9, "Outros"}};
    return regimes;
}

std::vector<ErroCampo> ValidacaoEmpresa::validar(const TextosEmpresa& t, const MunicipiosIbge* municipios) {
    std::vector<ErroCampo> erros;
    const auto recusar = [&erros](const char* campo, std::string mensagem) {
        erros.push_back({campo, std::move(mensagem)});
    };

    // The characters are tested before the number, so a symbol outside this set is refused
    // whatever CnpjValidator makes of it. Letters of both cases are admitted.
    if (!soCaracteresDe(t.cnpj, "./- ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
        recusar("cnpj", "CNPJ inválido");
    } else if (auto erro = CnpjValidator::validate(t.cnpj)) {
        recusar("cnpj", *erro);
    }

    if (texto::emBranco(std::string_view(t.razaoSocial))) {
        recusar("razaoSocial", kRazaoSocialObrigatoria);
    } else if (longoDemais(texto::aparar(t.razaoSocial), kMaxRazaoSocial)) {
        recusar("razaoSocial", limite(kMaxRazaoSocial));
    }

    // Measured as typed, surrounding blanks included, whereas name and e-mail are trimmed before
    // counting.
    if (longoDemais(t.inscricaoMunicipal, kMaxInscricaoMunicipal)) {
        recusar("inscricaoMunicipal", limite(kMaxInscricaoMunicipal));
    }

    const std::string_view ibge = texto::aparar(t.codigoMunicipioIbge);
    if (auto erro = ObrigatorioValidator::validateCodigoIbge(std::string(ibge))) {
        recusar("codigoMunicipioIbge", *erro);
    } else if (!texto::somenteDigitos(ibge)) {
        // The chain goes from shape to existence: the table is asked only about a code made of
        // digits, and a null table skips that last step.
        recusar("codigoMunicipioIbge", "Código IBGE deve ter 7 dígitos");
    } else if (municipios != nullptr && !municipios->nome(ibge)) {
        recusar("codigoMunicipioIbge", kMunicipioDesconhecido);
    }

    const auto& simples = opcoesSimples();
    const bool opcaoValida = std::any_of(simples.begin(), simples.end(), [&t](const auto& opcao) {
        return opcao.first == t.opcaoSimplesNacional;
    });
    if (!opcaoValida) {
        recusar("opcaoSimplesNacional", kEscolhaSimples);
    }

    bool regimeEspecialValido = true;
    // Absent and 0 both leave regimeEspecialValido true, so the combination check below still runs
    // for them.
    if (t.regimeEspecialTributacao && *t.regimeEspecialTributacao != 0) {
        const auto& regimes = regimesEspeciais();
        regimeEspecialValido = std::any_of(regimes.begin(), regimes.end(), [&t](const auto& r) {
            return r.first == *t.regimeEspecialTributacao;
        });
        if (!regimeEspecialValido) {
            recusar("regimeEspecialTributacao", kEscolhaRegime);
        }
    }

    // The combinations the API refuses (E0166, E0174, E0175), once each field holds a code.
    if (opcaoValida && regimeEspecialValido) {
        if (auto recusa = RegimeTributarioValidator::validar(
                t.opcaoSimplesNacional, t.regimeApuracaoSimplesNacional, t.regimeEspecialTributacao)) {
            // The validator names the field at fault itself, so its key and message go straight
            // into the list instead of through recusar with a fixed key.
            erros.push_back({recusa->campo, recusa->mensagem});
        }
    }

    if (!texto::emBranco(std::string_view(t.percentual))) {
        const auto escalada = EmpresaFormLogica::percentualEscalada(t.percentual);
        // Same bounds as EmpresaFormLogica::validarPercentual; change both together, or the field
        // and the final check will disagree. "99,99" gives 9999 and passes, "100,00" gives 10000
        // and is refused.
        if (!escalada || *escalada < 1 || *escalada > 9999) {
            recusar("pTotTribSn", EmpresaFormLogica::kMensagemPercentual.toStdString());
        }
    }

    if (auto erro = ObrigatorioValidator::validateEmail(t.email)) {
        recusar("email", *erro);
    } else if (longoDemais(texto::aparar(t.email), kMaxEmail)) {
        recusar("email", limite(kMaxEmail));
    }

    if (!texto::emBranco(std::string_view(t.telefone))) {
        const auto digitos = digitosTelefone(t.telefone);
        // Area code plus eight or nine digits. "+55 11 98765-4321" has only permitted characters
        // but thirteen digits, so it is refused.
        if (!digitos || digitos->size() < 10 || digitos->size() > 11) {
            recusar("telefone", kTelefoneInvalido);
        }
    }

    if (auto erro = ObrigatorioValidator::validate(t.serieDps, "Série da DPS")) {
        recusar("serieDps", *erro);
    } else if (auto invalida = SerieDpsValidator::validate(t.serieDps)) {
        recusar("serieDps", *invalida);
    }

    const std::string_view ultima = texto::aparar(t.ultimaNfse);
    // Empty is allowed. Fifteen digits at most fit easily in the 64-bit integer that holds this
    // number elsewhere.
    if (!ultima.empty() && (!texto::somenteDigitos(ultima) || ultima.size() > kMaxUltimaNfse)) {
        recusar("ultimaNfseEmitida", kUltimaNfseInvalida);
    }
    return erros;
}

// None and an empty result differ: none means a forbidden character was found, while "()" is
// permitted text that has no digits.
std::optional<std::string> ValidacaoEmpresa::digitosTelefone(std::string_view texto) {
    if (!soCaracteresDe(texto, " ()-+.")) {
        return std::nullopt;
    }
    return texto::extrairDigitos(texto);
}

std::string ValidacaoEmpresa::mascaraTelefone(std::string_view texto) {
    const auto digitos = digitosTelefone(texto);
    if (!digitos || digitos->size() > 11) {
        return std::string(texto);
    }
    const std::string& d = *digitos;
    const std::size_t n = d.size();
    // A leftover "(" or "-" yields an empty text, so the user can clear the field without the mask
    // putting a bracket back.
    if (n == 0) {
        return {};
    }
    if (n <= 2) {
        return "(" + d;
    }
    // Old punctuation was dropped above, so masking an already masked text gives the same result.
    // With three digits "119" becomes "(11) 9", as substr takes only what is there.
    std::string resultado = "(" + d.substr(0, 2) + ") ";
    // Eleven digits: a mobile number, five before the dash.
    const std::size_t antes = n == 11 ? 5 : 4;
    resultado += d.substr(2, antes);
    // The dash appears only once a digit follows it: "113456" gives "(11) 3456" and "1134567"
    // gives "(11) 3456-7". Typing an eleventh digit moves it: "(11) 9876-5432" becomes "(11)
    // 98765-4321".
    if (n > 2 + antes) {
        resultado += "-" + d.substr(2 + antes);
    }
    return resultado;
}

}  // namespace quenora
