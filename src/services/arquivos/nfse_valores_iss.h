#pragma once

#include <cstdint>
#include <optional>

namespace quenora {

enum class IssRetido { sim, nao, desconhecido };

// The final ISS figures of an authorised NFS-e.
struct NfseValoresIss {
    IssRetido issRetido = IssRetido::desconhecido;
    std::optional<std::int64_t> baseIssCentavos;
    std::optional<std::int64_t> aliquotaIssEscalada;  // percent x 100
    std::optional<std::int64_t> issRetidoCentavos;    // 0 when not retained, absent when unknown
    std::optional<std::int64_t> valorLiquidoCentavos;

    bool operator==(const NfseValoresIss&) const = default;
};

}  // namespace quenora
