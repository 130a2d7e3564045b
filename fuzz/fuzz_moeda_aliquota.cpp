// The currency and rate parsers of typed amounts ("1.500,00", "2,5").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formatters/moeda_formatter.h"
#include "services/fiscal/iss_retention_calculator.h"

// Reads the raw bytes as text through two independent parsers and passes whatever each accepts on
// to the formatter or the retention calculation. Each pair has its own try block, so a rejection
// by the first still lets the second run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    try {
        const std::int64_t centavos = quenora::MoedaFormatter::parse(texto);
        quenora::MoedaFormatter::format(centavos);
    } catch (const std::exception&) {
    }
    try {
        const std::int64_t aliquota = quenora::IssRetentionCalculator::parseAliquotaEscalada(texto);
        quenora::IssRetentionCalculator::calcular(aliquota, 150000, 150000);
    } catch (const std::exception&) {
    }
    return 0;
}
