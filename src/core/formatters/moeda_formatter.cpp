/*
 * Converts between integer centavos and Brazilian money text without floating point. For output,
 * montar splits the magnitude into whole units and two decimals, and agrupar adds the dots. For
 * input, parse keeps digits and separators, decides which separator marks the decimals and hands
 * both pieces to centavosDe. That joins them into one digit string for lerInteiro, so the range
 * check covers the final centavo amount.
 */
#include "core/formatters/moeda_formatter.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "core/utils/texto.h"

namespace quenora {

namespace {

constexpr std::string_view kEspacoInseparavel = "\u00A0";

// Digits grouped in threes from the right with ".".
std::string agrupar(std::uint64_t inteiro) {
    const std::string digitos = std::to_string(inteiro);
    std::string resultado;
    resultado.reserve(digitos.size() + digitos.size() / 3);
    for (std::size_t i = 0; i < digitos.size(); ++i) {
        // A dot goes wherever the number of digits left is a multiple of three: 1234567 gets one
        // before indices 1 and 4, giving 1.234.567. Without i > 0, 123456 would begin with a dot.
        if (i > 0 && (digitos.size() - i) % 3 == 0) {
            resultado.push_back('.');
        }
        resultado.push_back(digitos[i]);
    }
    return resultado;
}

// Sign (only when negative), then the grouped amount with two decimals.
std::string montar(std::int64_t centavos, std::string_view simbolo) {
    // The magnitude in unsigned arithmetic, so the most negative value is formatted too.
    const std::uint64_t magnitude =
        centavos < 0 ? 0 - static_cast<std::uint64_t>(centavos) : static_cast<std::uint64_t>(centavos);
    const auto resto = magnitude % 100;
    std::string resultado;
    if (centavos < 0) {
        resultado.push_back('-');
    }
    resultado.append(simbolo);
    resultado.append(agrupar(magnitude / 100));
    resultado.push_back(',');
    resultado.push_back(static_cast<char>('0' + resto / 10));
    resultado.push_back(static_cast<char>('0' + resto % 10));
    return resultado;
}

std::int64_t lerInteiro(const std::string& digitos) {
    std::int64_t valor = 0;
    const auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), valor);
    if (erro == std::errc::result_out_of_range) {
        throw std::out_of_range("Valor monetário grande demais: " + digitos);
    }
    // from_chars stops quietly at the first character it cannot use, so the end position is
    // checked as well as the error code.
    if (erro != std::errc{} || fim != digitos.data() + digitos.size()) {
        throw std::invalid_argument("Valor monetário inválido: " + digitos);
    }
    return valor;
}

std::string semPontos(std::string_view texto) {
    std::string resultado;
    for (char c : texto) {
        if (c != '.') {
            resultado.push_back(c);
        }
    }
    return resultado;
}

// The integer part followed by the fraction right-padded with "0" and cut to two digits.
std::int64_t centavosDe(std::string inteiro, std::string_view fracao) {
    // The length is taken before the fraction is appended, so the resize always leaves two
    // decimals: "10" and "5" become "1050". Further decimals are cut, not rounded: "1" and "999"
    // become "199".
    const auto tamanho = inteiro.size();
    inteiro.append(fracao.substr(0, 2));
    inteiro.resize(tamanho + 2, '0');
    return lerInteiro(inteiro);
}

}  // namespace

std::string MoedaFormatter::format(std::int64_t centavos) {
    return montar(centavos, std::string("R$").append(kEspacoInseparavel));
}

std::string MoedaFormatter::formatSemSimbolo(std::int64_t centavos) {
    return montar(centavos, "");
}

std::int64_t MoedaFormatter::parse(std::string_view texto) {
    // Before `::` only namespaces and types are looked up, so the parameter `texto` does not hide
    // the namespace.
    if (texto::emBranco(texto)) {
        return 0;
    }
    std::string limpo;
    // Everything but digits and separators drops out, including the currency sign and the bytes of
    // a no-break space.
    for (char c : texto) {
        if (texto::ehDigito(c) || c == ',' || c == '.') {
            limpo.push_back(c);
        }
    }
    if (limpo.empty()) {
        return 0;
    }
    // A comma, when there is one, marks the decimals and the dots before it are grouping:
    // "1.234,56" gives "1234" and "56", that is 123456 centavos.
    if (const auto virgula = limpo.find(','); virgula != std::string::npos) {
        auto inteiro = semPontos(std::string_view(limpo).substr(0, virgula));
        if (inteiro.empty()) {
            inteiro.push_back('0');
        }
        // Only the piece between the first and a second comma is the fraction.
        const auto resto = std::string_view(limpo).substr(virgula + 1);
        return centavosDe(std::move(inteiro), resto.substr(0, resto.find(',')));
    }
    const auto pontos = std::count(limpo.begin(), limpo.end(), '.');
    const auto ponto = limpo.find('.');
    // A lone dot with at most two characters after it is a decimal point: "1234.56" reads 123456.
    // With three after it, it is grouping: "1.234" reads 123400.
    if (pontos == 1 && limpo.size() - ponto - 1 <= 2) {
        return centavosDe(limpo.substr(0, ponto), std::string_view(limpo).substr(ponto + 1));
    }
    // No dot, or grouping dots only.
    return centavosDe(semPontos(limpo), "");
}

}  // namespace quenora
