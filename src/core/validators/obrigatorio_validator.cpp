/*
 * Checks required fields: any labelled text, CEP, IBGE code and e-mail. Each validate method tests
 * for blank input first, so a missing value and a malformed one get different messages, and an
 * absent optional is never dereferenced.
 */
#include "core/validators/obrigatorio_validator.h"

#include <algorithm>

#include "core/utils/texto.h"

namespace quenora {

namespace {

// True for empty text, so callers must rule out empty parts themselves.
bool todosSao(std::string_view s, bool (*permitido)(char)) {
    return std::all_of(s.begin(), s.end(), permitido);
}

// The three classes accept ASCII only and differ in punctuation: '+' is allowed just before the
// '@', and the first domain label allows no dot.
bool ehDoUsuario(char c) {
    return texto::ehCaractereDePalavra(c) || c == '.' || c == '+' || c == '-';
}
bool ehDoRotulo(char c) {
    return texto::ehCaractereDePalavra(c) || c == '-';
}
bool ehDoDominio(char c) {
    return texto::ehCaractereDePalavra(c) || c == '.' || c == '-';
}

}  // namespace

std::optional<std::string> ObrigatorioValidator::validate(std::optional<std::string_view> valor,
                                                          std::string_view rotulo) {
    if (texto::emBranco(valor)) {
        return std::string(rotulo) + " é obrigatório";
    }
    return std::nullopt;
}

std::optional<std::string> ObrigatorioValidator::validateCep(std::string_view valor) {
    if (texto::emBranco(valor)) {
        return "CEP é obrigatório";
    }
    // Only the digits are counted, so "01310-100" passes with 8.
    if (texto::extrairDigitos(valor).size() != 8) {
        return "CEP deve ter 8 dígitos";
    }
    return std::nullopt;
}

std::optional<std::string> ObrigatorioValidator::validateCodigoIbge(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "Código IBGE é obrigatório";
    }
    // This tests the length alone; whether the municipality exists is not checked here.
    if (texto::extrairDigitos(*valor).size() != 7) {
        return "Código IBGE deve ter 7 dígitos";
    }
    return std::nullopt;
}

std::optional<std::string> ObrigatorioValidator::validateEmail(std::optional<std::string_view> valor) {
    if (texto::emBranco(valor)) {
        return "E-mail é obrigatório";
    }
    if (!emailTemFormatoValido(*valor)) {
        return "E-mail inválido";
    }
    return std::nullopt;
}

bool ObrigatorioValidator::emailTemFormatoValido(std::string_view email) {
    // No '@' belongs to any class, so the address splits at its only '@'.
    const auto arroba = email.find('@');
    // Position 0 means nothing stands before the '@'. A second '@' would land in the domain part
    // and fail its character test.
    if (arroba == std::string_view::npos || arroba == 0) {
        return false;
    }
    const auto usuario = email.substr(0, arroba);
    const auto dominio = email.substr(arroba + 1);
    // [\w-]+ up to the first dot, then [\w.-]+ after it.
    const auto ponto = dominio.find('.');
    if (ponto == std::string_view::npos || ponto == 0 || ponto + 1 == dominio.size()) {
        return false;
    }
    return todosSao(usuario, ehDoUsuario) && todosSao(dominio.substr(0, ponto), ehDoRotulo) &&
           todosSao(dominio.substr(ponto + 1), ehDoDominio);
}

}  // namespace quenora
