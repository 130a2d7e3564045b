/*
 * Resolves folders, service addresses and an optional CA file from the environment, falling back
 * to desktop conventions or built-in defaults. Every lookup goes through variavel, which treats an
 * empty variable as unset. Nothing is cached: each call reads the environment again, so a changed
 * variable takes effect on the next call. The folder functions only work out a path and create
 * nothing.
 */
#include "platform/configuracoes.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace quenora::configuracoes {

namespace {

std::optional<std::string> variavel(const char* nome) {
    const char* valor = std::getenv(nome);
    if (valor == nullptr || *valor == '\0') {
        return std::nullopt;
    }
    return std::string(valor);
}

// Without HOME the current directory stands in, so the paths built on this one then depend on
// where the process was started.
std::filesystem::path pastaPessoal() {
    if (auto home = variavel("HOME")) {
        return *home;
    }
    return std::filesystem::current_path();
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs ("$HOME/Documentos" style values).
std::optional<std::filesystem::path> documentosXdg() {
    const std::filesystem::path config =
        variavel("XDG_CONFIG_HOME").value_or((pastaPessoal() / ".config").string());
    std::ifstream arquivo(config / "user-dirs.dirs");
    std::string linha;
    const std::string chave = "XDG_DOCUMENTS_DIR=";
    while (std::getline(arquivo, linha)) {
        // Only lines that begin with the key count, so commented-out and indented entries are
        // passed over.
        if (linha.rfind(chave, 0) != 0) {
            continue;
        }
        std::string valor = linha.substr(chave.size());
        if (valor.size() >= 2 && valor.front() == '"' && valor.back() == '"') {
            valor = valor.substr(1, valor.size() - 2);
        }
        // With HOME=/home/u, the value "$HOME/Documentos" becomes "/home/u/Documentos". No other
        // variable is expanded.
        const std::string home = "$HOME";
        if (valor.rfind(home, 0) == 0) {
            valor = pastaPessoal().string() + valor.substr(home.size());
        }
        // A value that is still not absolute is ignored and the search goes on with the next line;
        // if none qualifies, pastaDocumentos falls back to "Documents" in the home folder.
        if (!valor.empty() && valor.front() == '/') {
            return std::filesystem::path(valor);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> pastaDoExecutavel() {
    std::array<char, 4096> caminho{};
    // readlink does not add a terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", caminho.data(), caminho.size() - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(caminho.data(), static_cast<std::size_t>(n))).parent_path();
}

}  // namespace

std::filesystem::path pastaDocumentos() {
    if (auto pasta = variavel("QUENORA_DOCUMENTS_DIR")) {
        return *pasta;
    }
    if (auto xdg = documentosXdg()) {
        return *xdg;
    }
    return pastaPessoal() / "Documents";
}

std::filesystem::path pastaTemporaria() {
    // temp_directory_path reports an error when the directory it finds is not usable, for instance
    // when TMPDIR names a missing folder; /tmp is used then.
    std::error_code erro;
    auto pasta = std::filesystem::temp_directory_path(erro);
    return erro ? std::filesystem::path("/tmp") : pasta;
}

std::filesystem::path pastaAssets() {
    if (auto pasta = variavel("QUENORA_ASSETS_DIR")) {
        return *pasta;
    }
    if (auto exe = pastaDoExecutavel()) {
        // Beside the executable (Windows, a build tree), then the installed share folder as seen
        // from bin/ (the CLI) and from lib/quenora/ (the host).
        const std::filesystem::path instalada = std::filesystem::path("share") / "quenora" / "assets";
        // The first existing folder wins, so assets beside the executable take precedence over an
        // installed set. The error_code overload makes an unreadable candidate count as absent
        // instead of throwing.
        for (const auto& candidata : {*exe / "assets", *exe / "data" / "assets", *exe / ".." / instalada,
                                      *exe / ".." / ".." / instalada}) {
            std::error_code erro;
            if (std::filesystem::is_directory(candidata, erro)) {
                // Folds the ".." steps by text alone: /usr/bin/../share/quenora/assets becomes
                // /usr/share/quenora/assets.
                return candidata.lexically_normal();
            }
        }
    }
    // Last resort, returned without checking that the folder exists.
    return QUENORA_SOURCE_ASSETS_DIR;
}

std::string urlSefinProducao() {
    // The variable replaces the whole base address, path included, not just the host. The other
    // address functions below work the same way.
    return variavel("QUENORA_SEFIN_URL_PRODUCAO").value_or("https://sefin.nfse.gov.br/SefinNacional");
}

std::string urlSefinHomologacao() {
    return variavel("QUENORA_SEFIN_URL_HOMOLOGACAO")
        .value_or("https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
}

std::string urlCnpjWs() {
    return variavel("QUENORA_CNPJ_WS_URL").value_or("https://publica.cnpj.ws/cnpj");
}

std::string nomeCnpjWs() {
    // Without a setting the messages name what the service does, not the vendor behind it.
    return variavel("QUENORA_CNPJ_WS_NOME").value_or("consulta pública de CNPJ");
}

std::string urlPortal() {
    return variavel("QUENORA_PORTAL_URL").value_or("https://www.nfse.gov.br");
}

std::string urlAdnProducao() {
    return variavel("QUENORA_ADN_URL_PRODUCAO").value_or("https://adn.nfse.gov.br/contribuintes");
}

std::string urlAdnHomologacao() {
    return variavel("QUENORA_ADN_URL_HOMOLOGACAO")
        .value_or("https://adn.producaorestrita.nfse.gov.br/contribuintes");
}

std::optional<std::filesystem::path> arquivoCaExtra() {
    // The path is passed on unchecked; a missing file shows only when the caller opens it.
    if (auto arquivo = variavel("QUENORA_EXTRA_CA_FILE")) {
        return std::filesystem::path(*arquivo);
    }
    return std::nullopt;
}

}  // namespace quenora::configuracoes
