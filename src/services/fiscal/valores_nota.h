#pragma once

#include <cstdint>

#include "data/db/rows.h"

namespace quenora {

// The figures a note's taxation implies, in centavos: the PIS/COFINS base and amounts, the
// federal withholdings and the net value the customer pays.
struct ValoresNota {
    std::int64_t basePisCofinsCentavos = 0;
    std::int64_t pisCentavos = 0;
    std::int64_t cofinsCentavos = 0;
    std::int64_t retencoesFederaisCentavos = 0;
    std::int64_t valorLiquidoCentavos = 0;

    bool operator==(const ValoresNota&) const = default;
};

// PIS/COFINS are computed on the service value less the unconditional discount, half a centavo
// rounding up; they count as withheld only when the customer withholds them. The net value is
// the service value less both discounts, the ISS withheld and every federal withholding (the
// layout's vLiq); it may come out negative, which the issuing checks refuse.
ValoresNota calcularValoresNota(std::int64_t valorServicoCentavos, std::int64_t issRetidoCentavos,
                                const TributacaoNota& tributacao);

}  // namespace quenora
