/*
 * Builds the name by which a note is shown or spoken. Both titles go through montar and differ
 * only in the word before the number; montar falls back to the DPS number when there is no key or
 * daChave finds no number in it.
 */
#include "core/formatters/numero_nota.h"

#include <algorithm>

namespace quenora {

namespace {

// cLocEmi (7) + ambGer (1) + tpInsc (1) + inscription (14), then nNFSe (13).
constexpr std::size_t kTamanhoChave = 50;
// The fields in front take 7 + 1 + 1 + 14 = 23 characters, so the number fills indices 23 to 35.
constexpr std::size_t kInicioNumero = 23;
constexpr std::size_t kTamanhoNumero = 13;

bool soDigitos(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string montar(const std::optional<std::string>& chave, std::int64_t numeroDps, std::string_view sinal) {
    if (chave) {
        if (auto numero = NumeroNota::daChave(*chave)) {
            return "NFS-e " + std::string(sinal) + " " + *numero;
        }
    }
    return "DPS " + std::string(sinal) + " " + std::to_string(numeroDps);
}

}  // namespace

std::optional<std::string> NumeroNota::daChave(std::string_view chaveAcesso) {
    if (chaveAcesso.size() != kTamanhoChave || !soDigitos(chaveAcesso)) {
        return std::nullopt;
    }
    const auto numero = chaveAcesso.substr(kInicioNumero, kTamanhoNumero);
    const auto primeiro = numero.find_first_not_of('0');
    // Thirteen zeros count as no number, so the title falls back to the DPS; "0000000000012" gives
    // "12".
    if (primeiro == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(numero.substr(primeiro));
}

std::string NumeroNota::titulo(const std::optional<std::string>& chaveAcesso, std::int64_t numeroDps) {
    return montar(chaveAcesso, numeroDps, "nº");
}

std::string NumeroNota::tituloFalado(const std::optional<std::string>& chaveAcesso, std::int64_t numeroDps) {
    return montar(chaveAcesso, numeroDps, "número");
}

}  // namespace quenora
