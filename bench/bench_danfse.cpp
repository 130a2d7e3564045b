// Rendering one DANFSe PDF (goals in bench/metas.tsv), from the XML text to the PDF bytes: XML
// parsed, page laid out and written; the builder keeps its loaded assets between renders.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/arquivos/danfse_pdf_builder.h"

namespace {

std::string lerFixture(const std::string& nome) {
    const auto arquivo =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/nfse" / nome;
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    if (conteudo.str().empty()) {
        throw std::runtime_error("fixture ausente: " + arquivo.string());
    }
    return conteudo.str();
}

const char* const kChave = "42054072212345678000195000000000000125250300000001";

void renderizar(benchmark::State& estado, const std::string& fixture) {
    const std::string xml = lerFixture(fixture);
    const quenora::DanfsePdfBuilder builder;
    std::size_t bytes = 0;
    for (auto _ : estado) {
        const std::string pdf = builder.gerar(kChave, xml);
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    estado.counters["bytes_pdf"] = static_cast<double>(bytes);
}

void BM_DanfseTipico(benchmark::State& estado) {
    renderizar(estado, "nfse_producao_iss_retido.xml");
}
BENCHMARK(BM_DanfseTipico)->Unit(benchmark::kMillisecond);

// Texts too long for the page: the line limit is searched before drawing.
void BM_DanfseTextosLongos(benchmark::State& estado) {
    renderizar(estado, "nfse_textos_longos.xml");
}
BENCHMARK(BM_DanfseTextosLongos)->Unit(benchmark::kMillisecond);

// An NFS-e whose issuer CNPJ holds 11 MB (split by a comment: libxml2 refuses a single text
// node over 10 MB): the value is cut to its field's limit before layout, so the cost is the
// XML parse, not pango.
void BM_DanfseCampoDe11Mb(benchmark::State& estado) {
    std::string xml = lerFixture("nfse_producao_iss_retido.xml");
    const std::string cnpj = "<CNPJ>";
    const auto pos = xml.find(cnpj);
    if (pos == std::string::npos) {
        estado.SkipWithError("fixture sem CNPJ");
        return;
    }
    const std::string metade(5'500'000, '1');
    xml.insert(pos + cnpj.size(), metade + "<!-- -->" + metade);
    const quenora::DanfsePdfBuilder builder;
    for (auto _ : estado) {
        const std::string pdf = builder.gerar(kChave, xml);
        benchmark::DoNotOptimize(pdf.data());
    }
}
BENCHMARK(BM_DanfseCampoDe11Mb)->Unit(benchmark::kMillisecond);

// A new builder per render: fonts, logo and municipality table loaded each time (the first
// render of a process).
void BM_DanfsePrimeiraChamada(benchmark::State& estado) {
    const std::string xml = lerFixture("nfse_producao_iss_retido.xml");
    for (auto _ : estado) {
        const quenora::DanfsePdfBuilder builder;
        const std::string pdf = builder.gerar(kChave, xml);
        benchmark::DoNotOptimize(pdf.data());
    }
}
BENCHMARK(BM_DanfsePrimeiraChamada)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
