/*
 * Creates owner-only folders and manages the names and the clean-up of temporary files. The naming
 * and the recognition functions form a pair: whatever nomeTemporario builds, ehNomeTemporario must
 * accept, because the clean-up deletes by name and age alone. A change to the name format
 * therefore has to be made in both.
 */
#include "platform/arquivos_privados.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace quenora::arquivos_privados {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarca = ".tmp-";

bool soDigitos(std::string_view texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool soAlfanumericos(std::string_view texto) {
    return std::all_of(texto.begin(), texto.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// An entry that vanishes or cannot be read meanwhile is skipped, not reported. is_regular_file
// follows links, so the separate is_symlink test is what keeps links from being removed.
void removerSeAbandonado(const fs::directory_entry& entrada, fs::file_time_type limite,
                         std::size_t& removidos) {
    std::error_code erro;
    if (!ehNomeTemporario(entrada.path().filename().string()) || !entrada.is_regular_file(erro) ||
        entrada.is_symlink(erro)) {
        return;
    }
    const auto modificado = fs::last_write_time(entrada.path(), erro);
    if (erro || modificado > limite) {
        return;
    }
    if (fs::remove(entrada.path(), erro)) {
        ++removidos;
    }
}

}  // namespace

void criarPastas(const fs::path& pasta) {
    std::vector<fs::path> novas;
    // Climbs from the target to the first ancestor that exists, or to the root, which is its own
    // parent. For /a/b/c with only /a present it collects c, then b; the reverse loop below
    // creates b before c.
    for (fs::path atual = pasta; !atual.empty(); atual = atual.parent_path()) {
        std::error_code erro;
        if (fs::exists(fs::symlink_status(atual, erro)) || atual == atual.parent_path()) {
            break;
        }
        novas.push_back(atual);
    }
    for (auto it = novas.rbegin(); it != novas.rend(); ++it) {
        // Created with the umask's mode, then narrowed before anything is stored in it.
        if (fs::create_directory(*it)) {
            fs::permissions(*it, kModoPasta, fs::perm_options::replace);
        }
    }
}

std::string nomeTemporario(const fs::path& destino, unsigned long long numero) {
    std::string nome = ".";
    nome += destino.filename().string();
    nome += kMarca;
    nome += std::to_string(numero);
    return nome;
}

bool ehNomeTemporario(const std::string& nome) {
    if (nome.size() < 2 || nome.front() != '.') {
        return false;
    }
    // The last marker counts, as the document's own name may contain one. ".nota.xml.tmp-42" has
    // it at 9, leaving "42"; a position below 2 means there is no name between the dot and the
    // marker.
    const auto marca = nome.rfind(kMarca);
    if (marca == std::string::npos || marca < 2) {
        return false;
    }
    std::string_view resto = std::string_view(nome).substr(marca + kMarca.size());
    const auto ponto = resto.find('.');
    if (ponto != std::string_view::npos) {
        // libzip's own temporary file beside ours: six letters or digits after a dot.
        const auto sufixo = resto.substr(ponto + 1);
        if (sufixo.size() != 6 || !soAlfanumericos(sufixo)) {
            return false;
        }
        resto = resto.substr(0, ponto);
    }
    return soDigitos(resto);
}

std::size_t removerTemporariosAbandonados(const fs::path& pasta, std::chrono::seconds idadeMinima) {
    const auto limite = fs::file_time_type::clock::now() - idadeMinima;
    std::size_t removidos = 0;
    std::error_code erro;
    // A missing or unreadable folder sets the error and ends the loop without throwing. The
    // recursive walk below does not enter linked folders, which is the iterator's default.
    for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
        removerSeAbandonado(*it, limite, removidos);
    }
    erro.clear();
    for (fs::recursive_directory_iterator it(pasta / "notas", erro), fim; !erro && it != fim;
         it.increment(erro)) {
        removerSeAbandonado(*it, limite, removidos);
    }
    return removidos;
}

}  // namespace quenora::arquivos_privados
