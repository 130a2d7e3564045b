/*
 * Rebuilds the whole field from its digits on each edit, so the previous value is not needed. The
 * digits are read as a count of centavos, split before the last two, grouped, and the caret is put
 * at the end.
 */
#include "core/formatters/moeda_input_formatter.h"

#include <algorithm>
#include <cstdint>

#include "core/utils/texto.h"

namespace quenora {

namespace {
constexpr std::size_t kMaximoDigitos = 15;
}

std::string MoedaInputFormatter::_groupThousands(std::string_view digitos) {
    if (digitos.size() <= 3) {
        return std::string(digitos);
    }
    std::string resultado;
    for (std::size_t i = 0; i < digitos.size(); ++i) {
        if (i > 0 && (digitos.size() - i) % 3 == 0) {
            resultado.push_back('.');
        }
        resultado.push_back(digitos[i]);
    }
    return resultado;
}

ValorEdicao MoedaInputFormatter::formatEditUpdate(const ValorEdicao& /*antigo*/,
                                                  const ValorEdicao& novo) const {
    auto digitos = texto::extrairDigitos(novo.texto);
    if (digitos.empty()) {
        // With no digit left the field becomes empty instead of showing 0,00.
        return {};
    }
    // The first 15 digits are kept, so a digit typed at the end of a full field changes nothing.
    digitos.resize(std::min(digitos.size(), kMaximoDigitos));
    // 15 digits always fit: the largest value is 999999999999999.
    std::int64_t n = 0;
    // Leading zeros vanish here: "0,01" followed by a typed 2 gives 0012, which is 12 and shows as
    // 0,12.
    for (char c : digitos) {
        n = n * 10 + (c - '0');
    }
    const auto centavos = n % 100;
    std::string resultado = _groupThousands(std::to_string(n / 100));
    resultado.push_back(',');
    resultado.push_back(static_cast<char>('0' + centavos / 10));
    resultado.push_back(static_cast<char>('0' + centavos % 10));
    // Taken before the move below empties `resultado`. The text is all ASCII, so its byte count is
    // also its character count.
    const auto fim = resultado.size();
    return {std::move(resultado), fim, fim};
}

}  // namespace quenora
