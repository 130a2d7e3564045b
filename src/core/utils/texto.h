#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Small UTF-8 text helpers shared by the validators, formatters and XML builders.
// Character counts are Unicode code points; "digit" always means ASCII 0-9.
namespace quenora::texto {

constexpr bool ehDigito(char c) noexcept {
    return c >= '0' && c <= '9';
}

// ASCII letters, digits and '_' (the \w class of the validation patterns).
constexpr bool ehCaractereDePalavra(char c) noexcept {
    return ehDigito(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Decodes the well-formed UTF-8 code point starting at `pos` and sets `tamanho` to its byte length;
// malformed input yields nullopt with `tamanho` 1.
std::optional<char32_t> codigoEm(std::string_view s, std::size_t pos, std::size_t& tamanho) noexcept;

bool somenteDigitos(std::string_view valor) noexcept;

// The value with every non-digit removed.
std::string extrairDigitos(std::string_view valor);

// The value without the white space at both ends (ASCII blanks and line breaks, the no-break
// space, the Unicode space separators, the line/paragraph separators and the BOM).
std::string_view aparar(std::string_view valor) noexcept;

// Absent, or empty once trimmed.
bool emBranco(const std::optional<std::string_view>& valor) noexcept;
bool emBranco(std::string_view valor) noexcept;

// Empty, or only code points that show nothing: white space, controls, format characters (zero-width
// spaces and joiners, word joiner, BOM, bidirectional marks) and the other default-ignorable ones.
bool semCaractereVisivel(std::string_view valor) noexcept;

// Every run of white space replaced by one blank, then trimmed at both ends.
std::string normalizarEspacos(std::string_view valor);

std::size_t contarCaracteres(std::string_view valor) noexcept;

// Left-pads with `preenchimento` up to `largura` characters; never truncates.
std::string preencherEsquerda(std::string_view valor, std::size_t largura, char preenchimento = '0');

// Upper case for ASCII and the accented Latin letters (á → Á, ç → Ç); other text unchanged.
std::string maiusculas(std::string_view valor);

// The form searches compare: lower case with the accents of the Latin letters removed
// ("Comércio", "COMÉRCIO" and "comercio" all give "comercio"), combining accents dropped;
// other code points and malformed bytes unchanged.
std::string dobrarParaBusca(std::string_view valor);

}  // namespace quenora::texto
