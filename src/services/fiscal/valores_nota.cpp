/*
 * Derives a note's PIS/COFINS, federal withholdings and net value from the service value and its
 * taxation data. Each step feeds the next: the base gives the two amounts, these may join the
 * withholdings, and the net value subtracts them.
 */
#include "services/fiscal/valores_nota.h"

namespace quenora {

namespace {

// A rate of 10000 is 100 %, so 65 is 0,65 %: on 90000 centavos it gives (5850000 + 5000) / 10000 =
// 585.
std::int64_t aplicarAliquota(std::int64_t baseCentavos, std::int64_t aliquotaEscalada) {
    return (baseCentavos * aliquotaEscalada + 5000) / 10000;
}

}  // namespace

ValoresNota calcularValoresNota(std::int64_t valorServicoCentavos, std::int64_t issRetidoCentavos,
                                const TributacaoNota& t) {
    ValoresNota v;
    const std::int64_t incondicionado = t.descontoIncondicionadoCentavos.value_or(0);
    const std::int64_t condicionado = t.descontoCondicionadoCentavos.value_or(0);
    // Without a CST the base and both amounts stay zero, so the withheld flag then adds nothing
    // below.
    if (t.cstPisCofins) {
        v.basePisCofinsCentavos = valorServicoCentavos - incondicionado;
        v.pisCentavos = aplicarAliquota(v.basePisCofinsCentavos, t.aliquotaPisEscalada.value_or(0));
        v.cofinsCentavos = aplicarAliquota(v.basePisCofinsCentavos, t.aliquotaCofinsEscalada.value_or(0));
    }
    v.retencoesFederaisCentavos = t.retencaoCpCentavos.value_or(0) + t.retencaoIrrfCentavos.value_or(0) +
                                  t.retencaoCsllCentavos.value_or(0) +
                                  (t.pisCofinsRetido ? v.pisCentavos + v.cofinsCentavos : 0);
    // With service 100000, discounts 10000 and 5000, ISS 2000 and withheld PIS/COFINS of 585 +
    // 2700, the net value is 79715. The conditional discount lowers this value but not the
    // PIS/COFINS base.
    v.valorLiquidoCentavos = valorServicoCentavos - incondicionado - condicionado - issRetidoCentavos -
                             v.retencoesFederaisCentavos;
    return v;
}

}  // namespace quenora
