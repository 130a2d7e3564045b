// The DANFSe's readers of amounts and rates. Besides not crashing: an accepted amount is within
// the layout's range and prints back to the digits it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/formatters/moeda_formatter.h"
#include "services/arquivos/danfse_valores_p.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    if (const auto centavos = quenora::danfse::centavosDoLeiaute(texto)) {
        if (*centavos < 0 || *centavos >= 100'000'000'000'000'00LL) {
            std::abort();
        }
        const std::string volta = std::to_string(*centavos / 100) + "." +
                                  std::to_string(*centavos % 100 / 10) + std::to_string(*centavos % 10);
        if (quenora::danfse::centavosDoLeiaute(volta) != centavos) {
            std::abort();
        }
        quenora::MoedaFormatter::format(*centavos);
    }
    if (const auto percentual = quenora::danfse::percentualDoLeiaute(texto)) {
        if (percentual->empty() || percentual->back() != '%') {
            std::abort();
        }
    }
    return 0;
}
