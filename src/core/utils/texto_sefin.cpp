/*
 * Reduces free text to one line of U+0020–U+00FF characters and names the first character that
 * cannot be brought into that range. normalizarLinha does the work in one pass over the UTF-8
 * bytes: each code point is dropped, turned into a pending blank, replaced by plain punctuation or
 * copied. exigirLinha turns a refusal recorded by that pass into a ValidationException, while
 * linhaAceita only tests text and changes nothing. No state outlives a call.
 */
#include "core/utils/texto_sefin.h"

#include <cstdio>

#include "core/errors/app_exception.h"
#include "core/utils/texto.h"

namespace quenora::texto_sefin {

namespace {

// Takes the place of bytes that do not decode. It lies above U+00FF and no step drops or replaces
// it, so malformed input ends up refused, shown as "U+FFFD".
constexpr char32_t kSubstituicao = 0xFFFD;

// Covers tabs and line breaks as well as blanks, so pasted multi-line text becomes one line.
// U+00A0 is inside the accepted range, yet it becomes a plain blank because this test runs before
// the range test.
bool ehEspaco(char32_t cp) noexcept {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Invisible marks that pasting carries along and that mean nothing in a field.
bool ehInvisivelDescartavel(char32_t cp) noexcept {
    return cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0x2060 || cp == 0xFEFF;
}

// The plain form of typographic punctuation, or empty when the character has none.
std::string_view formaSimples(char32_t cp) noexcept {
    // Each replacement is ASCII, so the caller appends it without a range check.
    switch (cp) {
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201B:
        case 0x2032:
        case 0x02BC:
            return "'";
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x201F:
        case 0x2033:
            return "\"";
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2015:
        case 0x2212:
            return "-";
        case 0x2026:
            return "...";
        default:
            return {};
    }
}

bool dentroDaFaixa(char32_t cp) noexcept {
    return cp >= 0x20 && cp <= 0xFF;
}

// Characters a user cannot see are named by their code; the others are shown as they are.
bool ehVisivel(char32_t cp) noexcept {
    const bool controle = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool formato = (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
                         (cp >= 0x2060 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                         (cp >= 0xFFF0 && cp <= 0xFFFF) || (cp >= 0xE0000 && cp <= 0xE01EF) ||
                         (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xD800 && cp <= 0xDFFF) ||
                         cp == kSubstituicao;
    return !controle && !formato;
}

// The size of the code point picks one to four bytes. For example, ç (U+00E7) gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x27 = 0xA7.
void anexarUtf8(std::string& saida, char32_t cp) {
    if (cp < 0x80) {
        saida += static_cast<char>(cp);
    } else if (cp < 0x800) {
        saida += static_cast<char>(0xC0 | (cp >> 6));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        saida += static_cast<char>(0xE0 | (cp >> 12));
        saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        saida += static_cast<char>(0xF0 | (cp >> 18));
        saida += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        saida += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        saida += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string comoMostrado(char32_t cp) {
    if (ehVisivel(cp)) {
        std::string texto;
        anexarUtf8(texto, cp);
        return texto;
    }
    // "U+", at most eight hex digits and the terminator need 11 bytes, so 16 never truncates.
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(cp));
    return codigo;
}

}  // namespace

LinhaNormalizada normalizarLinha(std::string_view valor) {
    LinhaNormalizada resultado;
    std::string& saida = resultado.valor;
    // Only malformed input can outgrow this: one bad byte becomes the three bytes of U+FFFD.
    saida.reserve(valor.size());
    // A blank is written only once a later character follows it, so none can end the result; " a
    // \t b " gives "a b".
    bool espacoPendente = false;
    for (std::size_t pos = 0; pos < valor.size();) {
        // Visible ASCII (most of any text) is kept as is, a run at a time.
        std::size_t fim = pos;
        // Bytes from 0x80 up stop the run whether char is signed (negative, below 0x20) or
        // unsigned (above 0x7F), so multi-byte characters reach the decoder whole.
        while (fim < valor.size() && valor[fim] > 0x20 && valor[fim] < 0x7F) {
            ++fim;
        }
        if (fim != pos) {
            if (espacoPendente) {
                saida += ' ';
                espacoPendente = false;
            }
            saida.append(valor.substr(pos, fim - pos));
            pos = fim;
            continue;
        }
        std::size_t tamanho = 1;
        const char32_t cp = texto::codigoEm(valor, pos, tamanho).value_or(kSubstituicao);
        pos += tamanho;
        if (ehEspaco(cp)) {
            // Still false while nothing has been written, which drops leading white space.
            espacoPendente = !saida.empty();
            continue;
        }
        // Leaves espacoPendente alone: a mark between two blanks does not split the run, and one
        // inside a word joins its halves.
        if (ehInvisivelDescartavel(cp)) {
            continue;
        }
        if (espacoPendente) {
            saida += ' ';
            espacoPendente = false;
        }
        if (const auto simples = formaSimples(cp); !simples.empty()) {
            saida += simples;
            continue;
        }
        // Only the first refused character is recorded, but every one is still copied, so the
        // caller gets the user's whole text back.
        if (!dentroDaFaixa(cp) && !resultado.caractereRecusado) {
            resultado.caractereRecusado = comoMostrado(cp);
        }
        anexarUtf8(saida, cp);
    }
    return resultado;
}

bool linhaAceita(std::string_view valor) noexcept {
    // Empty text is accepted, and so are repeated blanks inside the line.
    if (!valor.empty() && (valor.front() == ' ' || valor.back() == ' ')) {
        return false;
    }
    for (std::size_t pos = 0; pos < valor.size();) {
        std::size_t tamanho = 1;
        const auto cp = texto::codigoEm(valor, pos, tamanho);
        if (!cp || !dentroDaFaixa(*cp)) {
            return false;
        }
        pos += tamanho;
    }
    return true;
}

std::string mensagemCaractereRecusado(const CampoLinha& campo, std::string_view caractere) {
    return std::string(campo.rotulo) +
           " contém um caractere não aceito pela SEFIN: " + std::string(caractere);
}

std::string exigirLinha(std::string_view valor, const CampoLinha& campo) {
    auto normalizada = normalizarLinha(valor);
    if (normalizada.caractereRecusado) {
        throw ValidationException(mensagemCaractereRecusado(campo, *normalizada.caractereRecusado),
                                  {.field = std::string(campo.campo)});
    }
    // The move is needed because a member of a local variable would otherwise be copied on return.
    return std::move(normalizada.valor);
}

}  // namespace quenora::texto_sefin
