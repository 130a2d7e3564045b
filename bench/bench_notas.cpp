// The notes list queries over a company with 100,000 notes and 5,000 customers, and the
// next-DPS-number query of the issuing path.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "banco_notas.h"
#include "data/repositories/nota_repo.h"

namespace {

using namespace quenora;
using bench::BancoDeNotas;

BancoDeNotas& banco() {
    static BancoDeNotas instancia;
    return instancia;
}

void listar(benchmark::State& estado, std::optional<std::string> competencia,
            std::optional<std::string> tomador) {
    auto& b = banco();
    NotaRepo repo(b.db);
    std::size_t linhas = 0;
    for (auto _ : estado) {
        const auto notas = repo.listarPorAmbienteComTomador(2, b.empresa, competencia, tomador);
        linhas = notas.size();
        benchmark::DoNotOptimize(notas.data());
    }
    estado.counters["linhas"] = static_cast<double>(linhas);
}

void BM_ListarPorCompetenciaMes(benchmark::State& estado) {
    listar(estado, "2025-03", std::nullopt);
}
void BM_ListarPorCompetenciaAno(benchmark::State& estado) {
    listar(estado, "2025", std::nullopt);
}
void BM_ListarPorTomadorNome(benchmark::State& estado) {
    listar(estado, std::nullopt, "Cliente 1234 ");
}
void BM_ListarPorTomadorSobrenome(benchmark::State& estado) {
    listar(estado, std::nullopt, "ribeiro");
}
void BM_ListarPorCompetenciaETomador(benchmark::State& estado) {
    listar(estado, "2025", "Silva");
}
void BM_ListarSemFiltro(benchmark::State& estado) {
    listar(estado, std::nullopt, std::nullopt);
}

void BM_ProximoNumeroDps(benchmark::State& estado) {
    auto& b = banco();
    NotaRepo repo(b.db);
    for (auto _ : estado) {
        benchmark::DoNotOptimize(repo.proximoNumeroDps("1", 2, b.empresa));
    }
}

BENCHMARK(BM_ListarPorCompetenciaMes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorCompetenciaAno)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorTomadorNome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorTomadorSobrenome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarPorCompetenciaETomador)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarSemFiltro)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProximoNumeroDps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
