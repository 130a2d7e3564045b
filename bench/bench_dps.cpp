// Building one DPS: target ≤ 20 µs (the issuing pipeline builds one per attempt).
#include <benchmark/benchmark.h>

#include "services/fiscal/dps_builder.h"
#include "services/fiscal/evento_cancelamento_builder.h"

namespace {

using namespace std::chrono;
using quenora::DpsBuilder;
using quenora::DpsDados;

DpsDados dados(std::string competencia) {
    DpsDados d;
    d.idDps = "DPS420540721122233300018100001000000000000057";
    d.ambiente = 2;
    d.cnpjPrestador = "11222333000181";
    d.imPrestador = "12345";
    d.codigoMunicipioIbgePrestador = "4205407";
    d.codigoMunicipioIbgePrestacao = "4205407";
    d.opcaoSimplesNacional = 3;
    d.codigoNbs = "115021000";
    d.codigoTributacaoIss = "010101";
    d.competencia = std::move(competencia);
    d.valorCentavos = 150000;
    d.descricaoServico = "Desenvolvimento e manutenção de sistema de gestão & suporte técnico mensal";
    d.tomadorDocumento = "11222333001900";
    d.tomadorTipoDocumento = 2;
    d.tomadorNome = "Empresa Cliente Ltda";
    d.tomadorMunicipioIbge = "3550308";
    d.tomadorCep = "01310100";
    d.tomadorLogradouro = "Avenida Paulista";
    d.tomadorNumero = "1000";
    d.tomadorBairro = "Bela Vista";
    d.tomadorComplemento = "Conjunto 101";
    d.tomadorEmail = "financeiro@cliente.com.br";
    d.observacoes = "Referente ao contrato 12/2024.\nPagamento em 30 dias.";
    d.serie = "00001";
    d.numeroDps = 57;
    d.issRetido = true;
    d.aliquotaIssEscalada = 250;
    d.pTotTribSnEscalada = 1034;
    return d;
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
