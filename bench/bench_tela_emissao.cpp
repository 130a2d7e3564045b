// The issuing screen's controller: opening the page with 5,000 customers and 500 services (the
// lists loaded and applied), and from "Emitir" to the success view against sefin-sandbox on
// loopback. The CPU column is this process's CPU time; the sandbox runs in its own process.
#include <QCoreApplication>
#include <QTimer>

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
#include "app/executor_dominio.h"
#include "app/qobject_compartilhado.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/repositories/servico_repo.h"
#include "platform/configuracoes.h"
#include "platform/memory_secret_store.h"
#include "sandbox_local.h"
#include "services/certificados/secure_storage_service.h"
#include "services/emissao/emissao_service.h"
#include "ui/pages/emissao/emissao_controller.h"

namespace {

using namespace quenora;
using namespace quenora::bench;
namespace fs = std::filesystem;

// Runs the event loop until `pronto` or ten seconds, sleeping between events as the
// application's loop does (a spinning loop would count its own polling as the screen's CPU).
template <class F>
bool aguardar(F pronto) {
    // The timer serves twice: while it is active the deadline has not passed, and its timeout is
    // an event that wakes WaitForMoreEvents, so the loop cannot sleep on for ever when nothing
    // else arrives.
    QTimer limite;
    limite.setSingleShot(true);
    limite.start(10000);
    while (!pronto() && limite.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Asked once more after the loop, so a result that came in together with the timeout still
    // counts.
    return pronto();
}

// The services behind the screen, wired by hand over one database. The repositories share `db`,
// and the certificate and numbering services get the same `store`, so what one writes the other
// can read.
struct Grafo {
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    std::shared_ptr<AppLogger> logger = std::make_shared<AppLogger>(false);
    std::shared_ptr<EmpresaRepo> empresas;
    std::shared_ptr<CertificadoMetaRepo> metadados;
    std::shared_ptr<CertificadoService> certificados;
    std::shared_ptr<NotaRepo> notas;
    std::shared_ptr<TomadorRepo> tomadores;
    std::shared_ptr<ServicoRepo> servicos;
    std::shared_ptr<NotaArquivoService> arquivos;
    std::shared_ptr<EmissaoService> emissao;

    // Only `db` is set before the body; the rest is built in order of need: metadados before
    // certificados, notas before the numbering service, and emissao last, when its dependencies
    // are complete.
    explicit Grafo(const fs::path& documentos)
        : db(std::make_shared<AppDatabase>(documentos / "quenora.sqlite")) {
        empresas = std::make_shared<EmpresaRepo>(db);
        metadados = std::make_shared<CertificadoMetaRepo>(db);
        certificados = std::make_shared<CertificadoService>(metadados, store, Relogio::sistema(), logger);
        notas = std::make_shared<NotaRepo>(db);
        tomadores = std::make_shared<TomadorRepo>(db);
        servicos = std::make_shared<ServicoRepo>(db);
        arquivos = std::make_shared<NotaArquivoService>(nullptr, logger);
        // One client goes both to EmissaoService and to SefinService, so they work with the same
        // instance.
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
        d.arquivos = arquivos;
        d.log = std::make_shared<LogService>(db);
        d.logger = logger;
        emissao = std::make_shared<EmissaoService>(std::move(d));
    }

    // Each call gives a new controller over the same services, so a page can be opened again
    // without rebuilding the graph.
    std::shared_ptr<EmissaoController> controlador() {
        return criarQObjectCompartilhado<EmissaoController>(
            EmissaoController::Servicos{emissao, empresas, arquivos, notas, servicos, tomadores, nullptr},
            EmissaoController::Argumentos{});
    }
};

// A valid CNPJ whose first twelve digits come from n (the customers' documents are unique).
std::string cnpjDe(int n) {
    // Adding 10000000 keeps the first part at eight digits without padding. For n = 0 the base is
    // 100000000001, the sums are 7 and 17, the check digits 4 and 5, and the result
    // 10000000000145.
    std::string base = std::to_string(10000000 + n) + "0001";
    // Weights are taken by position, so `pesos` needs one for each digit in `numeros`.
    auto digito = [](const std::string& numeros, std::vector<int> pesos) {
        int soma = 0;
        for (std::size_t i = 0; i < numeros.size(); ++i) {
            soma += (numeros[i] - '0') * pesos[i];
        }
        const int resto = soma % 11;
        // A remainder of 0 or 1 gives the digit 0, because 11 - resto would be 11 or 10 and not
        // fit in one character.
        return static_cast<char>('0' + (resto < 2 ? 0 : 11 - resto));
    };
    base += digito(base, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    // The second digit also covers the first one, which must already be in `base`: thirteen
    // digits, thirteen weights.
    base += digito(base, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
    return base;
}

Empresa empresaDeTeste(EmpresaRepo& empresas) {
    auto dados = EmpresasCompanion::insert("11222333000181", "EMPRESA TESTE LTDA", "4205407",
                                           "contato@empresateste.com.br");
    dados.opcaoSimplesNacional = 3;
    dados.regimeApuracaoSimplesNacional = Nulavel<int>(1);
    return empresas.criar(dados);
}

// The catalogue is written once, before the loop, and every iteration opens a new controller over
// it. Closing and destroying the controller fall inside the measured time too.
void BM_AbrirTelaComCatalogoGrande(benchmark::State& state) {
    // The process id keeps the folders of two simultaneous runs apart.
    auto pasta = fs::temp_directory_path() / ("quenora_bench_tela_" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    Grafo g(pasta);
    const Empresa empresa = empresaDeTeste(*g.empresas);
    // A single transaction for the 5,500 rows; otherwise SQLite would commit each insert on its
    // own and the setup would be far slower.
    g.db->transaction([&] {
        for (int i = 0; i < 5000; ++i) {
            g.tomadores->inserir(TomadoresCompanion::insert(empresa.id, cnpjDe(i), 2,
                                                            "CLIENTE " + std::to_string(100000 + i), "RUA A",
                                                            "1", "CENTRO", "3550308", "01310100", "SP"));
        }
        for (int i = 0; i < 500; ++i) {
            auto s =
                ServicosCompanion::insert(empresa.id, "Serviço " + std::to_string(i), "115021000", "010101");
            g.servicos->inserir(s);
        }
        return 0;
    });
    for (auto _ : state) {
        auto c = g.controlador();
        c->onInit();
        // onInit returns before the lists are there, so the iteration lasts until both have their
        // full counts; a partly filled list does not end it.
        if (!aguardar(
                [&] { return c->tomador()->quantidade() == 5000 && c->servico()->quantidade() == 500; })) {
            // Leaves by break rather than return, so the folder is still removed below.
            state.SkipWithError("listas não carregadas");
            break;
        }
        c->onClose();
    }
    // Domain work still running may use the database, so it gets time to finish before the folder
    // goes.
    ExecutorDominio::aguardarOcioso(10000);
    fs::remove_all(pasta);
}
// The CPU time covers all of the process's threads, not just the one running the event loop;
// UseRealTime bases the reported rate on elapsed time.
BENCHMARK(BM_AbrirTelaComCatalogoGrande)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(30);

// Every issue goes into the same database, so later iterations run with more notes stored than the
// first ones.
void BM_EmitirAteATelaDeSucesso(benchmark::State& state) {
    // Declared before the graph and the controller so that it is destroyed after them: the server
    // and the folder outlive what uses them.
    std::unique_ptr<SandboxLocal> sandbox;
    try {
        sandbox = std::make_unique<SandboxLocal>("tela_emissao");
    } catch (const std::exception& erro) {
        state.SkipWithError(erro.what());
        return;
    }
    const fs::path documentos = sandbox->pasta / "documentos";
    fs::create_directories(documentos);
    ::setenv("QUENORA_DOCUMENTS_DIR", documentos.c_str(), 1);
    ::setenv("QUENORA_SEFIN_URL_HOMOLOGACAO", sandbox->url.c_str(), 1);
    ::setenv("QUENORA_EXTRA_CA_FILE", (sandbox->pasta / "pki" / "ac-raiz.pem").c_str(), 1);
    // Built after the variables above are set, so the services find the sandbox's addresses and CA
    // whenever they read them.
    Grafo g(documentos);
    const Empresa empresa = empresaDeTeste(*g.empresas);
    const std::string pfx = lerArquivo(sandbox->pasta / "pki" / "a1-3des.pfx");
    // The certificate and its password come from the PKI generated for this run.
    g.certificados->importar(std::vector<std::uint8_t>(pfx.begin(), pfx.end()), empresa.cnpj, empresa.id,
                             lerArquivo(sandbox->pasta / "pki" / "senha.txt"));
    g.tomadores->inserir(TomadoresCompanion::insert(empresa.id, "11444777000161", 2, "COMERCIO EXEMPLO LTDA",
                                                    "AVENIDA PAULISTA", "1000", "BELA VISTA", "3550308",
                                                    "01310100", "SP"));
    auto servico = ServicosCompanion::insert(empresa.id, "Desenvolvimento de sistema", "115021000", "010101");
    // `emitir` below picks a customer and a service but enters no amount; this default of 150000
    // centavos (R$ 1.500,00) is the only one given.
    servico.valorPadraoCentavos = 150000;
    g.servicos->inserir(servico);

    auto c = g.controlador();
    c->onInit();
    // With one row in each list, index 0 is valid for both selections below.
    if (!aguardar([&] { return c->tomador()->quantidade() == 1 && c->servico()->quantidade() == 1; })) {
        state.SkipWithError("listas não carregadas");
        return;
    }
    // Selects the customer and the service each time, because limpar runs between issues. The
    // result is true only if the callback came before the time limit and the controller then
    // reports success.
    auto emitir = [&] {
        c->tomador()->selecionarIndice(0);
        c->selecionarServicoIndice(0);
        bool pronto = false;
        c->emitir([&] { pronto = true; });
        return aguardar([&] { return pronto; }) && c->sucesso();
    };
    // The first issue configures the client and opens the connection.
    if (!emitir()) {
        state.SkipWithError(("primeira emissão: " + c->erro().toStdString()).c_str());
        return;
    }
    for (auto _ : state) {
        // Clearing the form is preparation for the next issue, so it stays out of the timing.
        state.PauseTiming();
        c->limpar();
        state.ResumeTiming();
        if (!emitir()) {
            // Break, not return: the controller is still closed and the pending work waited for.
            state.SkipWithError(("emissão: " + c->erro().toStdString()).c_str());
            break;
        }
    }
    c->onClose();
    ExecutorDominio::aguardarOcioso(10000);
}
// A fixed count, so each run issues the same number of notes, plus the one before the loop.
BENCHMARK(BM_EmitirAteATelaDeSucesso)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(100);

}  // namespace

// Written out instead of BENCHMARK_MAIN because timers and the event loop need a QCoreApplication
// that lives for as long as the benchmarks run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
