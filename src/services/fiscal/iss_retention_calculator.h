#pragma once

#include <cstdint>
#include <string_view>

namespace quenora {

struct IssRetentionPreview {
    std::int64_t issRetidoCentavos = 0;
    std::int64_t valorLiquidoCentavos = 0;

    bool operator==(const IssRetentionPreview&) const = default;
};

// ISS withheld by the customer, in integer centavos. Rates are scaled by 100 (250 = 2,50 %).
// Failures are ArgumentoInvalidoError naming the argument.
class IssRetentionCalculator {
  public:
    static constexpr std::int64_t kAliquotaMinima = 1;
    static constexpr std::int64_t kAliquotaMaxima = 999;
    // The rates a DPS with ISS withheld may carry; the API refuses any other (E0635).
    static constexpr std::int64_t kAliquotaMinimaRetencao = 180;
    static constexpr std::int64_t kAliquotaMaximaRetencao = 500;

    // withheld = (base × rate + 5000) / 10000, exact (half a centavo rounds up);
    // net = gross − withheld. The withheld amount may not exceed the gross value.
    static IssRetentionPreview calcular(std::int64_t aliquotaEscalada, std::int64_t baseCentavos,
                                        std::int64_t valorBrutoCentavos);

    // One integer digit, optionally "," or "." and one or two decimals ("2,5" → 250), 0,01 to 9,99.
    static std::int64_t parseAliquotaEscalada(std::string_view texto);
};

}  // namespace quenora
