/*
 * Puts the street type before the street name unless the name already has it. The comparison uses
 * upper-case copies, while the result keeps the original spelling, trimmed.
 */
#include "core/utils/endereco_mapper.h"

#include "core/utils/texto.h"

namespace quenora {

namespace {

// A word boundary in the ASCII sense of \b: a word character on exactly one side of `pos`.
bool ehFronteira(std::string_view s, std::size_t pos) {
    // The outside of the text counts as a non-word character, so a word at either end has its
    // boundary there; `pos` may equal s.size().
    const bool antes = pos > 0 && texto::ehCaractereDePalavra(s[pos - 1]);
    const bool depois = pos < s.size() && texto::ehCaractereDePalavra(s[pos]);
    return antes != depois;
}

bool contemPalavra(std::string_view texto, std::string_view palavra) {
    if (palavra.empty()) {
        return false;
    }
    // Later hits are tried too, since the first may lie inside a longer word: in "TRUANTE RUA"
    // only the second RUA stands alone.
    for (auto pos = texto.find(palavra); pos != std::string_view::npos; pos = texto.find(palavra, pos + 1)) {
        if (ehFronteira(texto, pos) && ehFronteira(texto, pos + palavra.size())) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string EnderecoMapper::montar(std::string_view logradouro, std::optional<std::string_view> tipo) {
    const auto nome = texto::aparar(logradouro);
    const auto tipoAparado = texto::aparar(tipo.value_or(""));
    if (tipoAparado.empty()) {
        return std::string(nome);
    }
    const auto nomeMaiusculo = texto::maiusculas(nome);
    const auto tipoMaiusculo = texto::maiusculas(tipoAparado);
    // At the start of the name no word boundary is required, so AV counts as present in "AVENIDA
    // BRASIL"; further on only a whole word counts.
    if (nomeMaiusculo.starts_with(tipoMaiusculo) || contemPalavra(nomeMaiusculo, tipoMaiusculo)) {
        return std::string(nome);
    }
    return std::string(tipoAparado) + " " + std::string(nome);
}

}  // namespace quenora
