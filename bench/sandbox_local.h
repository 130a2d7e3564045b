/*
 * Constructing a SandboxLocal runs the PKI script, spawns the server and waits for its port file,
 * from which it builds `url`; the file's appearance is the only sign that the server is up. The
 * destructor stops the process before it deletes the folder. The source tree and the executable
 * are found from the installed layout unless an environment variable names them.
 */
#pragma once

// Shared by the benchmarks that run against sefin-sandbox: starts it on free loopback ports with a
// fresh test PKI and stops it when done.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/configuracoes.h"
#include "support/dps_exemplo.h"

// POSIX leaves this declaration to the program; passing it to posix_spawn gives the child this
// process's environment.
extern char** environ;

namespace quenora::bench {

inline std::filesystem::path raizDoCodigo() {
    if (const char* raiz = std::getenv("QUENORA_SOURCE_DIR")) {
        return raiz;
    }
    // Takes the assets folder to sit directly in the source root, beside tools.
    return configuracoes::pastaAssets().parent_path();
}

inline std::filesystem::path sandboxExecutavel() {
    if (const char* caminho = std::getenv("QUENORA_SANDBOX_PATH")) {
        return caminho;
    }
    char exe[4096] = {};
    // readlink adds no terminator, so its result gives the length; a failure gives an empty path.
    // From /b/bench/x the result is /b/tools/sandbox/sefin-sandbox.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::filesystem::path(std::string(exe, n > 0 ? static_cast<std::size_t>(n) : 0))
               .parent_path()
               .parent_path() /
           "tools" / "sandbox" / "sefin-sandbox";
}

// A file that cannot be opened gives an empty string, not an exception.
inline std::string lerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

using teste::competenciaAtual;

// A fresh test PKI and a sandbox in a temporary folder (which may also hold a documents folder).
class SandboxLocal {
  public:
    explicit SandboxLocal(const std::string& prefixo) {
        std::string modelo =
            (std::filesystem::temp_directory_path() / ("quenora-bench-" + prefixo + "-XXXXXX")).string();
        // mkdtemp writes the final name over the X's, so `pasta` is taken from the string
        // afterwards.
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
        // These pointers lead into the strings of `argumentos`, which must stay unchanged until
        // the spawn; the null marks the end.
        std::vector<char*> argv;
        for (auto& a : argumentos) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("não foi possível iniciar " + argumentos[0]);
        }
        // At most 300 waits of 20 ms, about six seconds; without the file, the parse below throws
        // on empty text.
        for (int i = 0; i < 300 && !std::filesystem::exists(pasta / "portas.json"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto portas = nlohmann::json::parse(lerArquivo(pasta / "portas.json"));
        url = "https://127.0.0.1:" + std::to_string(portas.at("porta").get<int>()) + "/SefinNacional";
    }
    // Waiting for the process to exit reaps it and ensures it no longer writes to the folder being
    // removed.
    ~SandboxLocal() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code erro;
        std::filesystem::remove_all(pasta, erro);
    }

    std::filesystem::path pasta;
    std::string url;
    // Stays at -1 until the spawn; the destructor's test matters because kill with -1 signals
    // every process it may.
    pid_t pid = -1;
};

}  // namespace quenora::bench
