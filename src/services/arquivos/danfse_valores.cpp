/*
 * Turns the text of amounts and rates into centavos or page text, refusing what does not fit the
 * pattern. Both conversions trim white space, then let one splitter check digits and lengths, so
 * the steps after it work on digits already checked and need no error path of their own.
 */
#include "services/arquivos/danfse_valores_p.h"

#include <algorithm>

#include "core/utils/texto.h"

namespace quenora::danfse {

namespace {

bool digitos(std::string_view texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Integer part and decimals of "i" or "i.d": the integer part without a leading zero (unless
// it is "0"), at most `maxInteiros` digits; `minDecimais` to `maxDecimais` decimals after a point.
struct Partes {
    std::string_view inteiros;
    std::string_view decimais;
};

// Only the first point splits the text: in "1.2.3" the second one lands in the decimals and fails
// the digit test. "12." is refused too, since a point with nothing after it leaves empty decimals.
std::optional<Partes> separar(std::string_view texto, std::size_t maxInteiros, std::size_t minDecimais,
                              std::size_t maxDecimais) {
    const auto ponto = texto.find('.');
    Partes partes{texto.substr(0, ponto),
                  ponto == std::string_view::npos ? std::string_view{} : texto.substr(ponto + 1)};
    const bool temPonto = ponto != std::string_view::npos;
    if (!digitos(partes.inteiros) || partes.inteiros.size() > maxInteiros ||
        (partes.inteiros.size() > 1 && partes.inteiros.front() == '0')) {
        return std::nullopt;
    }
    if (temPonto && (!digitos(partes.decimais) || partes.decimais.size() < minDecimais ||
                     partes.decimais.size() > maxDecimais)) {
        return std::nullopt;
    }
    return partes;
}

std::string_view semEspacos(std::string_view texto) {
    const auto espaco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!texto.empty() && espaco(texto.front())) {
        texto.remove_prefix(1);
    }
    while (!texto.empty() && espaco(texto.back())) {
        texto.remove_suffix(1);
    }
    return texto;
}

}  // namespace

std::optional<std::int64_t> centavosDoLeiaute(std::string_view texto) {
    const auto partes = separar(semEspacos(texto), 13, 2, 2);
    if (!partes) {
        return std::nullopt;
    }
    // Thirteen integer digits and two decimals stay below 10^15, far inside int64, so this cannot
    // overflow. "1234.56" gives 1234, then 123400, then 123456.
    std::int64_t centavos = 0;
    for (char c : partes->inteiros) {
        centavos = centavos * 10 + (c - '0');
    }
    centavos *= 100;
    if (!partes->decimais.empty()) {
        centavos += (partes->decimais[0] - '0') * 10 + (partes->decimais[1] - '0');
    }
    return centavos;
}

std::optional<std::string> percentualDoLeiaute(std::string_view texto) {
    const auto partes = separar(semEspacos(texto), 3, 1, 2);
    if (!partes) {
        return std::nullopt;
    }
    // The digits are copied, not computed, so nothing is rounded: "2.50" becomes "2,50%".
    std::string resultado(partes->inteiros);
    if (!partes->decimais.empty()) {
        resultado += ",";
        resultado += partes->decimais;
    }
    return resultado + "%";
}

}  // namespace quenora::danfse
