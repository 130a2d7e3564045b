// From process start to the first frame of the window, with a database of 100,000 notes and
// 5,000 customers (target ≤ 300 ms). Needs a display: scripts/bench.sh runs under xvfb-run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "banco_notas.h"

extern char** environ;

namespace {

using namespace quenora;

std::filesystem::path executavelDoAplicativo() {
    if (const char* caminho = std::getenv("QUENORA_APP_PATH")) {
        return caminho;
    }
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::filesystem::path(std::string(exe, n > 0 ? static_cast<std::size_t>(n) : 0))
               .parent_path()
               .parent_path() /
           "bin" / "quenora";
}

// The application's environment: this process's, with the documents folder of the seeded database.
std::vector<std::string> ambienteCom(const std::filesystem::path& documentos) {
    std::vector<std::string> variaveis;
    for (char** v = environ; *v != nullptr; ++v) {
        if (std::string_view(*v).rfind("QUENORA_DOCUMENTS_DIR=", 0) != 0) {
            variaveis.emplace_back(*v);
        }
    }
    variaveis.push_back("QUENORA_DOCUMENTS_DIR=" + documentos.string());
    return variaveis;
}

// Starts the application and waits for its first-frame line; the wall time in seconds, or a negative
// value when it never drew.
double segundosAtePrimeiroQuadro(const std::filesystem::path& app, std::vector<std::string> ambiente) {
    int canal[2];
    if (::pipe(canal) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, canal[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acoes, canal[0]);
    std::string caminho = app.string();
    std::string argumento = "--primeiro-quadro";
    std::vector<char*> argv = {caminho.data(), argumento.data(), nullptr};
    std::vector<char*> envp;
    for (auto& v : ambiente) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);

    const auto inicio = std::chrono::steady_clock::now();
    pid_t filho = 0;
    const int erro = posix_spawn(&filho, caminho.c_str(), &acoes, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    ::close(canal[1]);
    if (erro != 0) {
        ::close(canal[0]);
        return -1;
    }
    std::string saida;
    char bloco[256];
    double segundos = -1;
    for (ssize_t n; (n = ::read(canal[0], bloco, sizeof bloco)) > 0;) {
        saida.append(bloco, static_cast<std::size_t>(n));
        if (saida.find("primeiro-quadro\n") != std::string::npos) {
            segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            break;
        }
    }
    ::close(canal[0]);
    int estado = 0;
    ::waitpid(filho, &estado, 0);
    return segundos;
}

void BM_InicioAtePrimeiroQuadro(benchmark::State& estado) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        estado.SkipWithError("sem DISPLAY: rode sob xvfb-run");
        return;
    }
    const auto app = executavelDoAplicativo();
    if (!std::filesystem::exists(app)) {
        estado.SkipWithError(("aplicativo não encontrado: " + app.string()).c_str());
        return;
    }
    static bench::BancoDeNotas banco;
    const auto ambiente = ambienteCom(banco.pasta);
    // One start before measuring: the first reads the libraries and fonts from disk.
    if (segundosAtePrimeiroQuadro(app, ambiente) < 0) {
        estado.SkipWithError("o aplicativo não desenhou o primeiro quadro");
        return;
    }
    for (auto _ : estado) {
        const double segundos = segundosAtePrimeiroQuadro(app, ambiente);
        if (segundos < 0) {
            estado.SkipWithError("o aplicativo não desenhou o primeiro quadro");
            return;
        }
        estado.SetIterationTime(segundos);
    }
}
BENCHMARK(BM_InicioAtePrimeiroQuadro)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
