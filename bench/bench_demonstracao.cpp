// `./run.sh --sandbox` on a built tree, from the command to the window's first frame (target
// ≤ 5 s): package check, build check, sandbox, demo data and the application. Needs a display:
// scripts/bench.sh runs under xvfb-run. The run before the measured ones builds build-run and
// prepares the demo when they are missing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path scriptDaDemonstracao() {
    const char* fonte = std::getenv("QUENORA_SOURCE_DIR");
    return std::filesystem::path(fonte != nullptr ? fonte : ".") / "run.sh";
}

// Runs the script until the application reports its first frame; the wall time in seconds, or
// a negative value when no frame was drawn.
double segundosAtePrimeiroQuadro(const std::filesystem::path& script) {
    int canal[2];
    if (::pipe(canal) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, canal[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&acoes, canal[0]);
    std::string caminho = script.string();
    std::string sandbox = "--sandbox";
    std::string argumento = "--primeiro-quadro";
    std::vector<char*> argv = {caminho.data(), sandbox.data(), argumento.data(), nullptr};

    const auto inicio = std::chrono::steady_clock::now();
    pid_t filho = 0;
    const int erro = posix_spawn(&filho, caminho.c_str(), &acoes, nullptr, argv.data(), environ);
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
        if (segundos < 0 && saida.find("primeiro-quadro\n") != std::string::npos) {
            segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        }
    }
    ::close(canal[0]);
    int estado = 0;
    ::waitpid(filho, &estado, 0);
    return segundos;
}

void BM_DemonstracaoAtePrimeiroQuadro(benchmark::State& estado) {
    if (std::getenv("DISPLAY") == nullptr) {
        estado.SkipWithError("sem DISPLAY: rode sob xvfb-run");
        return;
    }
    const auto script = scriptDaDemonstracao();
    if (segundosAtePrimeiroQuadro(script) < 0) {
        estado.SkipWithError("run.sh --sandbox não abriu a janela");
        return;
    }
    for (auto _ : estado) {
        const double segundos = segundosAtePrimeiroQuadro(script);
        if (segundos < 0) {
            estado.SkipWithError("run.sh --sandbox não abriu a janela");
            return;
        }
        estado.SetIterationTime(segundos);
    }
}
BENCHMARK(BM_DemonstracaoAtePrimeiroQuadro)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
