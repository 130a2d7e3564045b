// The notes list queries over a company with 100,000 notes and 5,000 customers, and the
// next-DPS-number query of the issuing path.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "banco_notas.h"
#include "data/repositories/nota_repo.h"
#include "data/repositories/paginacao_notas.h"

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

// The notes list as the screen reads it: the first page of a new search (the plan's bounded
// count and 50 rows), then each further page deep in the result.
ConsultaNotas consultaDaTela(int tipo, std::int64_t empresa) {
    ConsultaNotas c;
    c.ambiente = 2;
    c.empresaId = empresa;
    switch (tipo) {
        case 1:
            c.competencia = "2025-03";
            break;  // a month
        case 2:
            c.competencia = "2025";
            break;  // a year
        case 3:
            c.competencia = "1999";
            break;  // matches nothing
        case 4:
            c.tomador = "Cliente 1234 ";
            break;  // one customer
        case 5:
            c.tomador = "ribeiro";
            break;  // a tenth of the customers
        case 6:
            c.tomador = "Nenhum";
            break;  // matches nothing
        case 7:
            c.competencia = "2023";
            break;  // a year long past: the newer notes come first in the list's order
        default:
            break;  // no filter
    }
    return c;
}

void BM_PrimeiraPagina(benchmark::State& estado) {
    auto& b = banco();
    NotaRepo repo(b.db);
    const auto consulta = consultaDaTela(static_cast<int>(estado.range(0)), b.empresa);
    std::size_t linhas = 0;
    for (auto _ : estado) {
        auto paginacao = repo.paginar(consulta);
        const auto pagina = paginacao.proxima(50);
        linhas = pagina.size();
        benchmark::DoNotOptimize(pagina.data());
    }
    estado.counters["linhas"] = static_cast<double>(linhas);
}

void BM_PaginaSeguinte(benchmark::State& estado) {
    auto& b = banco();
    NotaRepo repo(b.db);
    auto paginacao = repo.paginar(consultaDaTela(static_cast<int>(estado.range(0)), b.empresa));
    paginacao.proxima(50);
    for (auto _ : estado) {
        auto pagina = paginacao.proxima(50);
        if (pagina.empty()) {
            estado.PauseTiming();
            paginacao = repo.paginar(consultaDaTela(static_cast<int>(estado.range(0)), b.empresa));
            paginacao.proxima(50);
            estado.ResumeTiming();
        }
        benchmark::DoNotOptimize(pagina.data());
    }
}

// Opening a note's detail: the note with its customer, and its events.
void BM_AbrirDetalhe(benchmark::State& estado) {
    auto& b = banco();
    NotaRepo repo(b.db);
    std::int64_t id = 1;
    for (auto _ : estado) {
        auto detalhe = repo.obterPorIdComTomador(id);
        auto eventos = repo.listarEventos(id);
        benchmark::DoNotOptimize(detalhe);
        benchmark::DoNotOptimize(eventos.data());
        id = id % bench::kNotas + 7919;
    }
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
BENCHMARK(BM_PrimeiraPagina)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
// Only results of many pages: the few pages of a rare filter end at once.
BENCHMARK(BM_PaginaSeguinte)->Arg(0)->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbrirDetalhe)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
