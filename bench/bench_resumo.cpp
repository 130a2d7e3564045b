// The summary screen's figures over a company with 100,000 notes: the twelve months' series, the
// calendar year, the top customers and the ceiling, as the screen reads them on opening.
#include <benchmark/benchmark.h>

#include <memory>

#include "banco_notas.h"
#include "platform/configuracoes.h"
#include "services/resumo/resumo_service.h"

namespace {

using namespace quenora;
using bench::BancoDeNotas;

// The shared notes made authorised, with some cancelled, substituted and withheld, then the file
// opened again so that the measurement starts from a fresh connection.
BancoDeNotas& banco() {
    static BancoDeNotas b;
    static const bool preparado = [] {
        b.db->execute(
            "UPDATE notas SET status = CASE WHEN id % 25 = 0 THEN 4 WHEN id % 50 = 1 THEN 5 ELSE 2 END, "
            "iss_retido = (id % 3 = 0), base_iss_centavos = valor_centavos, aliquota_iss_escalada = 200, "
            "iss_retido_centavos = CASE WHEN id % 3 = 0 THEN valor_centavos / 50 ELSE 0 END, "
            "valor_liquido_centavos = valor_centavos - CASE WHEN id % 3 = 0 THEN valor_centavos / 50 ELSE 0 "
            "END");
        b.db->execute("UPDATE empresas SET opcao_simples_nacional = 3");
        b.db = std::make_shared<AppDatabase>(b.pasta / "quenora.sqlite");
        return true;
    }();
    benchmark::DoNotOptimize(preparado);
    return b;
}

void BM_ResumoTelaInteira(benchmark::State& estado) {
    auto& b = banco();
    const ResumoService servico(b.db, TetosSimples::carregar(configuracoes::pastaAssets()));
    std::int64_t notas = 0;
    for (auto _ : estado) {
        const Resumo r = servico.resumir(b.empresa, 2, "2025-12");
        notas = 0;
        for (const auto& m : r.meses) {
            notas += m.quantidade + m.canceladas + m.substituidas;
        }
        benchmark::DoNotOptimize(r.principaisClientes.data());
    }
    estado.counters["notas_lidas"] = static_cast<double>(notas);
}
BENCHMARK(BM_ResumoTelaInteira)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
