// One batch of 50 NFS-e issued elsewhere synced from sefin-sandbox's national data environment:
// the request, reading the batch, gunzip, parsing each NFS-e, matching its key, numbering and
// customer, recording the note and its customer, nfse.xml, the NSU (the DANFSe is rendered
// on first request, not by the sync). Each
// iteration syncs into a fresh database (set up outside the timing). The CPU column is this
// process's CPU time; the sandbox runs in its own process. Target: at most 150 ms per batch.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "data/db/database.h"
#include "platform/memory_secret_store.h"
#include "sandbox_local.h"
#include "services/http_client.h"
#include "services/sincronizacao/sincronizacao_service.h"

namespace {

using namespace quenora;
using namespace quenora::bench;
namespace fs = std::filesystem;

constexpr int kDocumentos = 50;

// A CPF with its two check digits, from nine base digits.
std::string cpfValido(long base) {
    std::string cpf = std::to_string(base);
    cpf.insert(0, 9 - cpf.size(), '0');
    for (int digito = 0; digito < 2; ++digito) {
        int soma = 0;
        for (std::size_t i = 0; i < cpf.size(); ++i) {
            soma += (cpf[i] - '0') * static_cast<int>(cpf.size() + 1 - i);
        }
        const int resto = soma % 11;
        cpf += static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
    }
    return cpf;
}

void criarNfseExternas(const fs::path& pasta) {
    const auto portas = nlohmann::json::parse(lerArquivo(pasta / "portas.json"));
    ConfiguracaoHttp configuracao;
    configuracao.urlBase = "http://127.0.0.1:" + std::to_string(portas.at("portaControle").get<int>());
    configuracao.cabecalhos = {{"Content-Type", "application/json"}};
    HttpClient controle(std::move(configuracao));
    for (int i = 0; i < kDocumentos; ++i) {
        RequisicaoHttp requisicao;
        requisicao.metodo = "POST";
        requisicao.caminho = "/adn/nfse";
        // Ten customers, so both paths run: a new customer and one found by document.
        const std::string cpf = cpfValido(529982247 + i % 10);
        requisicao.corpo = nlohmann::json{{"cnpjPrestador", "11222333000181"},
                                          {"valorCentavos", 10000 + i},
                                          {"descricao", "Consultoria emitida no portal nacional"},
                                          {"tomador", {{"documento", cpf}, {"nome", "CLIENTE " + cpf}}}}
                               .dump();
        controle.enviar(requisicao);
    }
}

void BM_SincronizarLoteDe50(benchmark::State& state) {
    std::unique_ptr<SandboxLocal> sandbox;
    try {
        sandbox = std::make_unique<SandboxLocal>("sincronizacao");
        criarNfseExternas(sandbox->pasta);
    } catch (const std::exception& erro) {
        state.SkipWithError(erro.what());
        return;
    }
    const std::string base = sandbox->url.substr(0, sandbox->url.rfind('/'));
    ::setenv("QUENORA_ADN_URL_HOMOLOGACAO", (base + "/contribuintes").c_str(), 1);
    ::setenv("QUENORA_EXTRA_CA_FILE", (sandbox->pasta / "pki" / "ac-raiz.pem").c_str(), 1);
    const std::string pfx = lerArquivo(sandbox->pasta / "pki" / "a1-3des.pfx");
    const std::string senha = lerArquivo(sandbox->pasta / "pki" / "senha.txt");
    auto logger = std::make_shared<AppLogger>(false);
    auto client = std::make_shared<AdnClient>(logger);

    int rodada = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path documentos = sandbox->pasta / ("documentos-" + std::to_string(rodada++));
        fs::create_directories(documentos);
        ::setenv("QUENORA_DOCUMENTS_DIR", documentos.c_str(), 1);
        auto db = std::make_shared<AppDatabase>(documentos / "quenora.sqlite");
        auto store = std::make_shared<MemorySecretStore>();
        auto empresas = std::make_shared<EmpresaRepo>(db);
        auto certificados = std::make_shared<CertificadoService>(std::make_shared<CertificadoMetaRepo>(db),
                                                                 store, Relogio::sistema(), logger);
        auto dados = EmpresasCompanion::insert("11222333000181", "EMPRESA TESTE LTDA", "4205407",
                                               "contato@empresateste.com.br");
        const Empresa empresa = empresas->criar(dados);
        certificados->importar(std::vector<std::uint8_t>(pfx.begin(), pfx.end()), empresa.cnpj, empresa.id,
                               senha);
        SincronizacaoService::Dependencias d;
        d.empresas = empresas;
        d.certificados = certificados;
        d.notas = std::make_shared<NotaRepo>(db);
        d.tomadores = std::make_shared<TomadorRepo>(db);
        d.eventos = std::make_shared<NotaEventoRepo>(db);
        d.sincronizacao = std::make_shared<SincronizacaoRepo>(db);
        d.arquivos = std::make_shared<NotaArquivoService>(nullptr, logger);
        d.log = std::make_shared<LogService>(db);
        d.client = client;
        d.logger = logger;
        SincronizacaoService servico(std::move(d));
        state.ResumeTiming();

        const auto resumo = servico.sincronizar();
        if (resumo.erro || resumo.notasImportadas != kDocumentos) {
            state.SkipWithError(resumo.erro
                                    .value_or("lote incompleto: " + std::to_string(resumo.notasImportadas) +
                                              " de " + std::to_string(resumo.documentos) +
                                              " documentos importados")
                                    .c_str());
            return;
        }
        benchmark::DoNotOptimize(resumo);
    }
    state.SetItemsProcessed(state.iterations() * kDocumentos);
}
BENCHMARK(BM_SincronizarLoteDe50)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
