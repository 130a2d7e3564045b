#include "services/arquivos/danfse_texto_p.h"

namespace quenora::danfse {

namespace {

constexpr std::string_view kReticencias = "\u2026";

bool continuacao(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Byte offset where character number `n` starts (the text's size when it has fewer).
std::size_t inicioDoCaractere(std::string_view texto, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t contados = 0; pos < texto.size() && contados < n; ++contados) {
        ++pos;
        while (pos < texto.size() && continuacao(texto[pos])) {
            ++pos;
        }
    }
    return pos;
}

}  // namespace

std::string cortarTexto(std::string_view texto, std::size_t maximo) {
    if (maximo == 0) {
        return {};
    }
    // A text of at most `maximo` bytes has at most `maximo` characters.
    if (texto.size() <= maximo || inicioDoCaractere(texto, maximo) == texto.size()) {
        return std::string(texto);
    }
    std::string cortado(texto.substr(0, inicioDoCaractere(texto, maximo - 1)));
    cortado += kReticencias;
    return cortado;
}

}  // namespace quenora::danfse
