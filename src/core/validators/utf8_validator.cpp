/*
 * Checks that text is well-formed UTF-8 by stepping from one sequence to the next. isValid asks
 * tamanhoSequencia for the length at the current position and stops at the first 0; validate turns
 * a failure into a message and exigir turns that message into an exception.
 */
#include "core/validators/utf8_validator.h"

#include "core/errors/app_exception.h"

namespace quenora {

namespace {

bool ehContinuacao(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// Byte length of the well-formed sequence starting at `pos`, or 0 (Unicode's table 3-7).
std::size_t tamanhoSequencia(std::string_view s, std::size_t pos) noexcept {
    // Needs pos < s.size(), which isValid's loop condition guarantees.
    const auto c0 = static_cast<unsigned char>(s[pos]);
    if (c0 < 0x80) {
        return 1;
    }
    std::size_t n = 0;
    unsigned char minimo = 0x80;
    unsigned char maximo = 0xBF;
    // Leads start at C2 because C0 and C1 could only begin overlong forms.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3;
        minimo = c0 == 0xE0 ? 0xA0 : 0x80;  // overlong
        maximo = c0 == 0xED ? 0x9F : 0xBF;  // surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4;
        minimo = c0 == 0xF0 ? 0x90 : 0x80;  // overlong
        maximo = c0 == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the trailing bytes are read. A Latin-1 "café" ends in E9, which announces
    // three bytes: 3 + 3 > 4, so 0.
    if (pos + n > s.size()) {
        return 0;
    }
    // The narrowed range applies to the second byte alone: E0 80 80 fails because 80 is below A0,
    // ED A0 80 because A0 is above 9F.
    const auto c1 = static_cast<unsigned char>(s[pos + 1]);
    if (c1 < minimo || c1 > maximo) {
        return 0;
    }
    for (std::size_t i = 2; i < n; ++i) {
        if (!ehContinuacao(static_cast<unsigned char>(s[pos + i]))) {
            return 0;
        }
    }
    return n;
}

}  // namespace

bool Utf8Validator::isValid(std::string_view texto) noexcept {
    for (std::size_t pos = 0; pos < texto.size();) {
        const auto n = tamanhoSequencia(texto, pos);
        if (n == 0) {
            return false;
        }
        // n is at least 1 here, so the loop always advances.
        pos += n;
    }
    return true;
}

std::optional<std::string> Utf8Validator::validate(std::string_view texto, std::string_view rotulo) {
    if (isValid(texto)) {
        return std::nullopt;
    }
    return std::string(rotulo) +
           " contém caracteres fora do padrão UTF-8 (texto copiado de um arquivo ou terminal em outra "
           "codificação). Digite o texto novamente.";
}

void Utf8Validator::exigir(std::string_view texto, std::string_view campo, std::string_view rotulo) {
    if (auto mensagem = validate(texto, rotulo)) {
        throw ValidationException(std::move(*mensagem), {.field = std::string(campo)});
    }
}

}  // namespace quenora
