#pragma once

#include <optional>
#include <string>
#include <string_view>

// The rule for the API's single-line text fields (street, number, complement, district, e-mail,
// observations, cancellation justification): only U+0020–U+00FF, no blank at either end. Pasted text
// breaks it daily, so white space is trimmed and collapsed and typographic punctuation made plain;
// anything else still outside the range is refused naming the field, before anything is sent.
namespace quenora::texto_sefin {

// A field as messages name it: its key (ValidationException::field) and its label with the article
// ("O complemento", "A justificativa").
struct CampoLinha {
    std::string_view campo;
    std::string_view rotulo;
};

inline constexpr CampoLinha kLogradouro{"logradouro", "O logradouro"};
inline constexpr CampoLinha kNumero{"numero", "O número"};
inline constexpr CampoLinha kComplemento{"complemento", "O complemento"};
inline constexpr CampoLinha kBairro{"bairro", "O bairro"};
inline constexpr CampoLinha kEmail{"email", "O e-mail"};
inline constexpr CampoLinha kObservacoes{"observacoes", "O campo Informações complementares"};
inline constexpr CampoLinha kJustificativa{"justificativa", "A justificativa"};

struct LinhaNormalizada {
    std::string valor;                             // trimmed, collapsed, punctuation made plain
    std::optional<std::string> caractereRecusado;  // the first character still outside the range, as shown
};

// Never throws: forms use it as the user leaves a field.
LinhaNormalizada normalizarLinha(std::string_view valor);

// True when every character is in U+0020–U+00FF and there is no blank at either end.
bool linhaAceita(std::string_view valor) noexcept;

// "O complemento contém um caractere não aceito pela SEFIN: 🏠"
std::string mensagemCaractereRecusado(const CampoLinha& campo, std::string_view caractere);

// The normalised value, or ValidationException (field = campo.campo) naming the refused character.
std::string exigirLinha(std::string_view valor, const CampoLinha& campo);

}  // namespace quenora::texto_sefin
