#include "support/pki/pki_compartilhada.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quenora::teste {

namespace {

namespace fs = std::filesystem;

fs::path script() {
    return fs::path(QUENORA_SOURCE_DIR) / "tools/pki/make-test-pki.sh";
}

std::string lerTudo(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("não foi possível ler " + arquivo.string());
    }
    return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

// FNV-1a: the same name in every process and every build of the same script.
std::string resumo(const std::string& texto) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : texto) {
        h = (h ^ c) * 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

std::string aspas(const std::string& valor) {
    std::string resultado = "'";
    for (char c : valor) {
        resultado += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return resultado + "'";
}

fs::path pastaBase() {
    const char* variavel = std::getenv("QUENORA_TEST_PKI_DIR");
    return (variavel != nullptr && *variavel != '\0') ? fs::path(variavel) : fs::path(QUENORA_TEST_PKI_DIR);
}

// The certificates' validity counts from the day they were made ("expires in 10 days"), so a
// folder serves one UTC day only.
std::string nomeDaPasta() {
    const auto hoje = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return "pki-" + std::to_string(hoje.time_since_epoch().count()) + "-" + resumo(lerTudo(script()));
}

void tornarSomenteLeitura(const fs::path& pasta) {
    constexpr auto kEscrita = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const auto& entrada : fs::directory_iterator(pasta)) {
        fs::permissions(entrada.path(), kEscrita, fs::perm_options::remove);
    }
    fs::permissions(pasta, kEscrita, fs::perm_options::remove);
}

// Folders of past days or script versions and scratch folders of interrupted runs. A process
// may still be reading a folder of yesterday, so only those untouched for a day go.
void removerAntigas(const fs::path& base, const std::string& atual) {
    const auto limite = fs::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code erro;
    for (const auto& entrada : fs::directory_iterator(base, erro)) {
        const auto nome = entrada.path().filename().string();
        const bool nossa = nome.starts_with("pki-") || nome.starts_with("rascunho-");
        if (!nossa || nome == atual || !entrada.is_directory(erro) ||
            entrada.last_write_time(erro) > limite) {
            continue;
        }
        fs::permissions(entrada.path(), fs::perms::owner_all, fs::perm_options::add, erro);
        fs::remove_all(entrada.path(), erro);
    }
}

// Runs the script into a scratch folder and renames it into place, so the folder is either
// complete or absent.
void gerar(const fs::path& base, const fs::path& destino) {
    std::string modelo = (base / "rascunho-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) {
        throw std::runtime_error("mkdtemp falhou em " + base.string());
    }
    const fs::path rascunho = modelo;
    const std::string comando =
        "bash " + aspas(script().string()) + " " + aspas(rascunho.string()) + " 2>&1 </dev/null";
    std::string saida;
    int status = -1;
    if (FILE* processo = ::popen(comando.c_str(), "r")) {
        char bloco[4096];
        for (std::size_t n; (n = std::fread(bloco, 1, sizeof bloco, processo)) > 0;) {
            saida.append(bloco, n);
        }
        status = ::pclose(processo);
    }
    if (status != 0) {
        std::error_code erro;
        fs::remove_all(rascunho, erro);
        throw std::runtime_error("make-test-pki.sh falhou: " + saida);
    }
    tornarSomenteLeitura(rascunho);
    fs::rename(rascunho, destino);
}

fs::path prepararPasta() {
    const fs::path base = pastaBase();
    const std::string nome = nomeDaPasta();
    const fs::path pasta = base / nome;
    if (fs::exists(pasta)) {
        return pasta;
    }
    fs::create_directories(base);
    const fs::path trava = base / "trava";
    const int fd = ::open(trava.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("não foi possível travar " + trava.string());
    }
    try {
        // Another process may have made it while this one waited.
        if (!fs::exists(pasta)) {
            removerAntigas(base, nome);
            gerar(base, pasta);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return pasta;
}

}  // namespace

fs::path pastaPkiCompartilhada() {
    // Once per process: a process that starts before midnight keeps its day's folder.
    static const fs::path pasta = prepararPasta();
    return pasta;
}

}  // namespace quenora::teste
