// One complete issue through EmissaoService against sefin-sandbox on loopback: checks, number
// reservation and draft, key extraction, build, sign, gzip, send, the answer, the final ISS
// figures, dps.xml/nfse.xml/danfse.pdf and the authorised note. The CPU column is this
// process's CPU time (all its threads); the sandbox runs in its own process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/db/database.h"
#include "platform/configuracoes.h"
#include "platform/memory_secret_store.h"
#include "sandbox_local.h"
#include "services/certificados/secure_storage_service.h"
#include "services/emissao/emissao_service.h"

namespace {

using namespace quenora;
using namespace quenora::bench;
namespace fs = std::filesystem;

// Builds the whole service graph by hand, outside the timed loop, so that an iteration times one
// emitir call and no setup. Failures reach the report through SkipWithError. The sandbox is the
// first local and so is destroyed last, after the services and the database whose file lies in its
// folder.
void BM_EmissaoCompletaNoSandbox(benchmark::State& state) {
    std::unique_ptr<SandboxLocal> sandbox;
    try {
        // An exception from the constructor becomes a skipped benchmark with its message instead
        // of ending the process.
        sandbox = std::make_unique<SandboxLocal>("emissao");
    } catch (const std::exception& erro) {
        state.SkipWithError(erro.what());
        return;
    }
    const fs::path documentos = sandbox->pasta / "documentos";
    // The folder has to exist before the database file is created in it. The three variables below
    // are set before any service is built, so a value read during construction is already the
    // sandbox's.
    fs::create_directories(documentos);
    ::setenv("QUENORA_DOCUMENTS_DIR", documentos.c_str(), 1);
    ::setenv("QUENORA_SEFIN_URL_HOMOLOGACAO", sandbox->url.c_str(), 1);
    ::setenv("QUENORA_EXTRA_CA_FILE", (sandbox->pasta / "pki" / "ac-raiz.pem").c_str(), 1);

    auto logger = std::make_shared<AppLogger>(false);
    auto db = std::make_shared<AppDatabase>(documentos / "quenora.sqlite");
    // One store serves both the certificate service and the secure storage behind the number
    // service.
    auto store = std::make_shared<MemorySecretStore>();
    auto empresas = std::make_shared<EmpresaRepo>(db);
    auto metadados = std::make_shared<CertificadoMetaRepo>(db);
    auto certificados = std::make_shared<CertificadoService>(metadados, store, Relogio::sistema(), logger);
    auto notas = std::make_shared<NotaRepo>(db);
    auto tomadores = std::make_shared<TomadorRepo>(db);

    auto dadosEmpresa = EmpresasCompanion::insert("11222333000181", "EMPRESA TESTE LTDA", "4205407",
                                                  "contato@empresateste.com.br");
    dadosEmpresa.opcaoSimplesNacional = 3;
    dadosEmpresa.regimeApuracaoSimplesNacional = Nulavel<int>(1);
    const Empresa empresa = empresas->criar(dadosEmpresa);
    const std::string pfx = lerArquivo(sandbox->pasta / "pki" / "a1-3des.pfx");
    // The import takes the CNPJ and id of the stored company, so the company row has to come
    // first. The customer below needs that id too.
    certificados->importar(std::vector<std::uint8_t>(pfx.begin(), pfx.end()), empresa.cnpj, empresa.id,
                           lerArquivo(sandbox->pasta / "pki" / "senha.txt"));
    const auto tomador = tomadores->inserir(
        TomadoresCompanion::insert(empresa.id, "11444777000161", 2, "COMERCIO EXEMPLO LTDA",
                                   "AVENIDA PAULISTA", "1000", "BELA VISTA", "3550308", "01310100", "SP"));

    // The same client goes into d.client and into SefinService; two separate instances would not
    // share a configuration or a connection.
    auto client = std::make_shared<SefinClient>(logger);
    EmissaoService::Dependencias d;
    d.empresas = empresas;
    d.certificadosMeta = metadados;
    d.certificados = certificados;
    d.tomadores = tomadores;
    d.notas = notas;
    d.numeros =
        std::make_shared<NumeroDpsService>(notas, std::make_shared<SecureStorageService>(store), logger);
    d.client = client;
    d.sefin = std::make_shared<SefinService>(client, certificados, logger);
    d.dpsBuilder = std::make_shared<DpsBuilder>();
    d.signer = std::make_shared<XmlSigner>();
    d.arquivos = std::make_shared<NotaArquivoService>(nullptr, logger);
    d.log = std::make_shared<LogService>(db);
    d.logger = logger;
    // The move empties d, which must not be used from here on.
    EmissaoService emissao(std::move(d));

    // The input stays the same for all calls, so whatever differs between two notes comes from the
    // service.
    EmissaoInput entrada;
    entrada.tomadorId = tomador;
    entrada.competencia = competenciaAtual();
    entrada.codigoNbs = "115021000";
    entrada.codigoTribIss = "010101";
    // In cents: 150000 is R$ 1,500.00.
    entrada.valorCentavos = 150000;
    entrada.descricaoServico = "Desenvolvimento e manutenção de sistema de gestão sob encomenda";
    entrada.observacoes = "Contrato 12/2025";

    // The first issue configures the client and opens the connection, as the screen's first does.
    if (!emissao.emitir(entrada).sucesso) {
        state.SkipWithError("o sandbox recusou a primeira emissão");
        return;
    }
    // The notes pile up in the same database, so later iterations run against a fuller table than
    // the first.
    for (auto _ : state) {
        const EmissaoOutput saida = emissao.emitir(entrada);
        if (!saida.sucesso) {
            state.SkipWithError(("emissão recusada: " + saida.erros.front()).c_str());
            break;
        }
    }
}
// A fixed count keeps the library from calling the function again to find one, which would repeat
// the setup. With the untimed first issue, a full run issues 201 notes.
BENCHMARK(BM_EmissaoCompletaNoSandbox)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
