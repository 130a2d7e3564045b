/*
 * Trims, compares, counts and folds UTF-8 text held in byte strings. Most helpers that deal with
 * whole characters rest on codigoEm, which decodes one code point and reports a length of 1 for a
 * malformed byte; the loops therefore keep advancing, and such bytes are kept as they are. The
 * digit and upper-case helpers work on bytes directly. Nothing here depends on the process locale.
 */
#include "core/utils/texto.h"

namespace quenora::texto {

namespace {

// Matches 10xxxxxx, the form of the bytes after the first in a multi-byte character.
constexpr bool ehContinuacao(unsigned char c) noexcept {
    return (c & 0xC0) == 0x80;
}

// The white space of the line-editing controls and of the patterns' \s (plus U+0085 when trimming).
bool ehEspacoUnicode(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000 || cp == 0xFEFF;
}

// U+0085 counts only when trimming: normalizarEspacos leaves one in the middle of a text
// untouched.
bool ehEspacoAparavel(char32_t cp) noexcept {
    return cp == 0x85 || ehEspacoUnicode(cp);
}

// Code points that show nothing on their own: white space, controls (Cc), format characters (Cf)
// and the other default-ignorable ones (fillers, variation selectors, tags).
bool ehInvisivel(char32_t cp) noexcept {
    struct Faixa {
        char32_t de;
        char32_t ate;
    };
    static constexpr Faixa kFaixas[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
        {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
        {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    // Spaces such as U+3000 are missing from the table and are caught here.
    if (ehEspacoAparavel(cp)) {
        return true;
    }
    for (const auto& faixa : kFaixas) {
        if (cp >= faixa.de && cp <= faixa.ate) {
            return true;
        }
    }
    return false;
}

// Length of the white-space code point at `pos` under `predicado`, or 0.
template <typename Predicado>
std::size_t espacoEm(std::string_view s, std::size_t pos, Predicado predicado) noexcept {
    std::size_t tamanho = 1;
    const auto cp = codigoEm(s, pos, tamanho);
    // A malformed byte also gives 0, so it ends a run of white space.
    return cp && predicado(*cp) ? tamanho : 0;
}

}  // namespace

// Decodes the code point that starts at `pos`, which must be below s.size(), since the first byte
// is read unchecked. With no value, `tamanho` is 1 so that the caller can step over the bad byte.
std::optional<char32_t> codigoEm(std::string_view s, std::size_t pos, std::size_t& tamanho) noexcept {
    const auto c0 = static_cast<unsigned char>(s[pos]);
    if (c0 < 0x80) {
        tamanho = 1;
        return c0;
    }
    std::size_t n = 0;
    char32_t cp = 0;
    // The high bits of the first byte tell the length (110, 1110 and 11110 for two, three and four
    // bytes), and the mask keeps the bits that belong to the code point.
    if ((c0 & 0xE0) == 0xC0) {
        n = 2;
        cp = c0 & 0x1F;
    } else if ((c0 & 0xF0) == 0xE0) {
        n = 3;
        cp = c0 & 0x0F;
    } else if ((c0 & 0xF8) == 0xF0) {
        n = 4;
        cp = c0 & 0x07;
    } else {
        tamanho = 1;
        return std::nullopt;
    }
    // The character is cut off by the end of the text; without this test the loop would read past
    // it.
    if (pos + n > s.size()) {
        tamanho = 1;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[pos + i]);
        if (!ehContinuacao(c)) {
            tamanho = 1;
            return std::nullopt;
        }
        // Each further byte adds six bits: C3 A9 starts as 0x03, and 0x03 << 6 | 0x29 is 0xE9,
        // "é".
        cp = (cp << 6) | (c & 0x3F);
    }
    tamanho = n;
    return cp;
}

// Empty text gives true, so a caller that needs at least one digit must check the length itself.
bool somenteDigitos(std::string_view valor) noexcept {
    for (char c : valor) {
        if (!ehDigito(c)) {
            return false;
        }
    }
    return true;
}

std::string extrairDigitos(std::string_view valor) {
    std::string digitos;
    digitos.reserve(valor.size());
    for (char c : valor) {
        if (ehDigito(c)) {
            digitos.push_back(c);
        }
    }
    return digitos;
}

// Returns a view into `valor`, valid only as long as the caller's text is.
std::string_view aparar(std::string_view valor) noexcept {
    std::size_t inicio = 0;
    while (inicio < valor.size()) {
        const auto n = espacoEm(valor, inicio, ehEspacoAparavel);
        if (n == 0) {
            break;
        }
        inicio += n;
    }
    std::size_t fim = valor.size();
    while (fim > inicio) {
        std::size_t ultimo = fim - 1;
        // Steps back over continuation bytes to the first byte of the last character, since UTF-8
        // is decoded forwards.
        while (ultimo > inicio && ehContinuacao(static_cast<unsigned char>(valor[ultimo]))) {
            --ultimo;
        }
        const auto n = espacoEm(valor, ultimo, ehEspacoAparavel);
        // The space must reach exactly to `fim`. For the bytes 20 80 the decoding at 20 gives
        // length 1, one short of the end, so the stray 80 stays and nothing is trimmed.
        if (n == 0 || ultimo + n != fim) {
            break;
        }
        fim = ultimo;
    }
    return valor.substr(inicio, fim - inicio);
}

bool emBranco(std::string_view valor) noexcept {
    return aparar(valor).empty();
}

// True for empty text as well, and for text made only of characters such as U+200B, which emBranco
// does not count as blank.
bool semCaractereVisivel(std::string_view valor) noexcept {
    std::size_t pos = 0;
    while (pos < valor.size()) {
        std::size_t tamanho = 1;
        const auto cp = codigoEm(valor, pos, tamanho);
        if (!cp || !ehInvisivel(*cp)) {
            return false;  // a malformed byte is something, not nothing
        }
        pos += tamanho;
    }
    return true;
}

bool emBranco(const std::optional<std::string_view>& valor) noexcept {
    return !valor || emBranco(*valor);
}

// Turns each run of white space into one space and trims the ends: "  a \t b " becomes " a b " and
// then "a b".
std::string normalizarEspacos(std::string_view valor) {
    std::string resultado;
    resultado.reserve(valor.size());
    bool emEspaco = false;
    for (std::size_t pos = 0; pos < valor.size();) {
        if (const auto n = espacoEm(valor, pos, ehEspacoUnicode); n > 0) {
            // The run is only noted here; its single space is written when the next other
            // character arrives.
            emEspaco = true;
            pos += n;
            continue;
        }
        if (emEspaco) {
            resultado.push_back(' ');
            emEspaco = false;
        }
        // Copying byte by byte keeps longer characters whole, because a continuation byte on its
        // own never decodes as a space.
        resultado.push_back(valor[pos]);
        ++pos;
    }
    if (emEspaco) {
        resultado.push_back(' ');
    }
    return std::string(aparar(resultado));
}

// Counts code points, not bytes or visible glyphs: "é" is 1 as U+00E9 but 2 as "e" with a
// combining accent. A malformed byte counts as 1.
std::size_t contarCaracteres(std::string_view valor) noexcept {
    std::size_t total = 0;
    for (std::size_t pos = 0; pos < valor.size();) {
        std::size_t tamanho = 1;
        codigoEm(valor, pos, tamanho);
        pos += tamanho;
        ++total;
    }
    return total;
}

// The width is in code points, so "é" padded to 3 gets two fill characters although it takes two
// bytes. Text already wide enough is returned whole, not cut.
std::string preencherEsquerda(std::string_view valor, std::size_t largura, char preenchimento) {
    const auto atual = contarCaracteres(valor);
    std::string resultado;
    if (atual < largura) {
        resultado.assign(largura - atual, preenchimento);
    }
    resultado.append(valor);
    return resultado;
}

std::string maiusculas(std::string_view valor) {
    std::string resultado(valor);
    for (std::size_t i = 0; i < resultado.size(); ++i) {
        const auto c = static_cast<unsigned char>(resultado[i]);
        if (c >= 'a' && c <= 'z') {
            resultado[i] = static_cast<char>(c - 0x20);
        } else if (c == 0xC3 && i + 1 < resultado.size()) {
            // U+00E0..U+00FE map to U+00C0..U+00DE, except the division sign U+00F7.
            const auto c1 = static_cast<unsigned char>(resultado[i + 1]);
            // Only the second byte changes, so the length stays the same: C3 A9 (é) becomes C3 89
            // (É). U+00FF is left out because its capital, U+0178, lies outside this block.
            if (c1 >= 0xA0 && c1 <= 0xBE && c1 != 0xB7) {
                resultado[i + 1] = static_cast<char>(c1 - 0x20);
            }
            // Skips the second byte, which has been dealt with as part of this pair.
            ++i;
        }
    }
    return resultado;
}

namespace {

// U+00C0..U+00FF folded to their base letter; '\0' where the code point folds otherwise.
constexpr char kLatin1Dobrado[] =
    "aaaaaa\0ceeeeiiii"    // À..Ï (Æ → ae)
    "dnooooo\0ouuuuy\0\0"  // Ð..ß (× kept, Þ → þ, ß → ss)
    "aaaaaa\0ceeeeiiii"    // à..ï (æ → ae)
    "dnooooo\0ouuuuy\0y";  // ð..ÿ (÷ and þ kept)

constexpr bool ehAcentoCombinante(char32_t cp) noexcept {
    return cp >= 0x0300 && cp <= 0x036F;
}

// Appends the folded form of one code point; `original` holds its own bytes, for characters that
// are kept. The '\0' entries of the table fall through to the later branches, which is how ×
// reaches the last one unchanged.
void anexarDobrado(std::string& saida, char32_t cp, std::string_view original) {
    if (cp >= 'A' && cp <= 'Z') {
        saida += static_cast<char>(cp + 0x20);
    } else if (cp == 0xC6 || cp == 0xE6) {
        saida += "ae";
    } else if (cp == 0xDF) {
        saida += "ss";
    } else if (cp == 0x152 || cp == 0x153) {
        saida += "oe";
    } else if (cp >= 0xC0 && cp <= 0xFF && kLatin1Dobrado[cp - 0xC0] != '\0') {
        saida += kLatin1Dobrado[cp - 0xC0];
    } else if (cp == 0xDE) {
        // The capital thorn folds to the small one, which itself is kept by the last branch.
        saida += "\u00FE";
    } else if (!ehAcentoCombinante(cp)) {
        saida += original;
    }
}

}  // namespace

// Folds case and accents so that "São" becomes "sao"; both sides of a comparison must be folded.
// Letters outside ASCII, Latin-1 and Œ, such as Greek ones, keep their case.
std::string dobrarParaBusca(std::string_view valor) {
    std::string saida;
    saida.reserve(valor.size());
    for (std::size_t pos = 0; pos < valor.size();) {
        std::size_t tamanho = 1;
        const auto cp = codigoEm(valor, pos, tamanho);
        if (cp) {
            anexarDobrado(saida, *cp, valor.substr(pos, tamanho));
        } else {
            saida += valor[pos];
        }
        pos += tamanho;
    }
    return saida;
}

}  // namespace quenora::texto
