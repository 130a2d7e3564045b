// Building one DPS: target ≤ 20 µs (the issuing pipeline builds one per attempt).
#include <benchmark/benchmark.h>

#include "services/fiscal/dps_builder.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "support/dps_exemplo.h"

namespace {

using namespace std::chrono;
using quenora::DpsBuilder;
using quenora::DpsDados;

// The sample with every optional element and the ISS withheld.
DpsDados dados(std::string competencia) {
    return quenora::teste::DpsExemplo().tomadorEmpresa().completa().issRetido().competencia(
        std::move(competencia));
}

void BM_DpsBuild(benchmark::State& state, const char* competencia) {
    const DpsBuilder builder{std::make_shared<quenora::RelogioSistema>()};
    const auto d = dados(competencia);
    builder.build(d);  // loads the classification table once, outside the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.build(d));
    }
}
BENCHMARK_CAPTURE(BM_DpsBuild, sem_ibscbs, "2025-03")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DpsBuild, com_ibscbs, "2026-10")->Unit(benchmark::kMicrosecond);

void BM_EventoCancelamentoBuild(benchmark::State& state) {
    const quenora::EventoCancelamentoBuilder builder{std::make_shared<quenora::RelogioSistema>()};
    const quenora::EventoCancelamentoDados d{
        .chaveAcesso = "42054072211222333000181000000000005725031234567890",
        .ambiente = 2,
        .cnpjAutor = "11222333000181",
        .motivo = "Valor do serviço informado errado na nota."};
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.build(d));
    }
}
BENCHMARK(BM_EventoCancelamentoBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
