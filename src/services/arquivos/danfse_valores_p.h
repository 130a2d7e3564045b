#pragma once

// Private to DanfsePdfBuilder: the amounts and rates of the NFS-e as the national layout writes
// them. A value outside the layout's pattern is refused rather than guessed at ("-1500.00" is
// no R$ 1.500,00, "1.5e3" no R$ 1,53).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenora::danfse {

// Money (the layout's TSValor: "0", "0.dd" or up to 13 integer digits without a leading zero,
// optionally "." and two decimals) in centavos; surrounding white space is ignored.
std::optional<std::int64_t> centavosDoLeiaute(std::string_view texto);

// A rate (TSPercentual: up to 3 integer digits, optionally "." and one or two decimals) as the
// page shows it: "2,5%". Surrounding white space is ignored.
std::optional<std::string> percentualDoLeiaute(std::string_view texto);

}  // namespace quenora::danfse
