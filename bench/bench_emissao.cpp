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
#include "services/emissao_service.h"
#include "services/secure_storage_service.h"

extern char** environ;

namespace {

using namespace quenora;
namespace fs = std::filesystem;

fs::path raizDoCodigo() {
    if (const char* raiz = std::getenv("QUENORA_SOURCE_DIR")) {
        return raiz;
    }
    return configuracoes::pastaAssets().parent_path();
}

fs::path sandboxExecutavel() {
    if (const char* caminho = std::getenv("QUENORA_SANDBOX_PATH")) {
        return caminho;
    }
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return fs::path(std::string(exe, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path().parent_path() /
           "tools" / "sandbox" / "sefin-sandbox";
}

std::string lerArquivo(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

std::string competenciaAtual() {
    const auto relogio = Relogio::sistema();
    const std::chrono::year_month_day hoje{
        std::chrono::floor<std::chrono::days>(relogio->paraLocal(relogio->agora()))};
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02u", static_cast<int>(hoje.year()),
                  static_cast<unsigned>(hoje.month()));
    return texto;
}

// A fresh test PKI and a sandbox in a temporary folder, which also holds the documents folder.
class SandboxLocal {
  public:
    SandboxLocal() {
        std::string modelo = (fs::temp_directory_path() / "quenora-bench-emissao-XXXXXX").string();
        if (::mkdtemp(modelo.data()) == nullptr) {
            throw std::runtime_error("mkdtemp falhou");
        }
        pasta = modelo;
        const std::string pki = (pasta / "pki").string();
        const std::string comando = "bash '" + (raizDoCodigo() / "tools/pki/make-test-pki.sh").string() +
                                    "' '" + pki + "' >/dev/null 2>&1";
        if (std::system(comando.c_str()) != 0) {
            throw std::runtime_error("make-test-pki.sh falhou");
        }
        std::vector<std::string> argumentos = {sandboxExecutavel().string(),
                                               "--pki",
                                               pki,
                                               "--banco",
                                               (pasta / "sandbox.sqlite").string(),
                                               "--assets",
                                               (raizDoCodigo() / "assets").string(),
                                               "--arquivo-portas",
                                               (pasta / "portas.json").string()};
        std::vector<char*> argv;
        for (auto& a : argumentos) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("não foi possível iniciar " + argumentos[0]);
        }
        for (int i = 0; i < 300 && !fs::exists(pasta / "portas.json"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto portas = nlohmann::json::parse(lerArquivo(pasta / "portas.json"));
        url = "https://127.0.0.1:" + std::to_string(portas.at("porta").get<int>()) + "/SefinNacional";
    }
    ~SandboxLocal() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code erro;
        fs::remove_all(pasta, erro);
    }

    fs::path pasta;
    std::string url;
    pid_t pid = -1;
};

void BM_EmissaoCompletaNoSandbox(benchmark::State& state) {
    std::unique_ptr<SandboxLocal> sandbox;
    try {
        sandbox = std::make_unique<SandboxLocal>();
    } catch (const std::exception& erro) {
        state.SkipWithError(erro.what());
        return;
    }
    const fs::path documentos = sandbox->pasta / "documentos";
    fs::create_directories(documentos);
    ::setenv("QUENORA_DOCUMENTS_DIR", documentos.c_str(), 1);
    ::setenv("QUENORA_SEFIN_URL_HOMOLOGACAO", sandbox->url.c_str(), 1);
    ::setenv("QUENORA_EXTRA_CA_FILE", (sandbox->pasta / "pki" / "ac-raiz.pem").c_str(), 1);

    auto logger = std::make_shared<AppLogger>(false);
    auto db = std::make_shared<AppDatabase>(documentos / "quenora.sqlite");
    auto store = std::make_shared<MemorySecretStore>();
    auto empresas = std::make_shared<EmpresaRepo>(db);
    auto metadados = std::make_shared<CertificadoMetaRepo>(db);
    auto certificados = std::make_shared<CertificadoService>(metadados, store, Relogio::sistema(), logger);
    auto notas = std::make_shared<NotaRepo>(db);
    auto tomadores = std::make_shared<TomadorRepo>(db);

    auto dadosEmpresa = EmpresasCompanion::insert("11222333000181", "EMPRESA TESTE LTDA", "4205407",
                                                  "contato@empresateste.com.br");
    dadosEmpresa.opcaoSimplesNacional = 3;
    const Empresa empresa = empresas->criar(dadosEmpresa);
    const std::string pfx = lerArquivo(sandbox->pasta / "pki" / "a1-3des.pfx");
    certificados->importar(std::vector<std::uint8_t>(pfx.begin(), pfx.end()), empresa.cnpj, empresa.id,
                           lerArquivo(sandbox->pasta / "pki" / "senha.txt"));
    const auto tomador = tomadores->inserir(
        TomadoresCompanion::insert(empresa.id, "11444777000161", 2, "COMERCIO EXEMPLO LTDA",
                                   "AVENIDA PAULISTA", "1000", "BELA VISTA", "3550308", "01310100", "SP"));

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
    EmissaoService emissao(std::move(d));

    EmissaoInput entrada;
    entrada.tomadorId = tomador;
    entrada.competencia = competenciaAtual();
    entrada.codigoNbs = "115021000";
    entrada.codigoTribIss = "010101";
    entrada.valorCentavos = 150000;
    entrada.descricaoServico = "Desenvolvimento e manutenção de sistema de gestão sob encomenda";
    entrada.observacoes = "Contrato 12/2025";

    // The first issue configures the client and opens the connection, as the screen's first does.
    if (!emissao.emitir(entrada).sucesso) {
        state.SkipWithError("o sandbox recusou a primeira emissão");
        return;
    }
    for (auto _ : state) {
        const EmissaoOutput saida = emissao.emitir(entrada);
        if (!saida.sucesso) {
            state.SkipWithError(("emissão recusada: " + saida.erros.front()).c_str());
            break;
        }
    }
}
BENCHMARK(BM_EmissaoCompletaNoSandbox)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
