/*
 * Writes files so that the destination name shows either the old contents or the complete new
 * ones: data goes to a temporary in the same folder, is flushed to disk and only then renamed.
 * gravar and copiar take the whole path through gravarCom. criarTemporarioAoLado instead hands the
 * temporary to a caller, who fills it and finishes with substituir or colocarSemSubstituir. The
 * folder is flushed after the rename, at once or later through PastasPendentes. A failed open,
 * write, fsync or rename throws filesystem_error, while the folder flush is best effort.
 */
#include "services/arquivos/arquivo_atomico.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/arquivos_privados.h"
#include "services/arquivos/descritor_arquivo.h"

namespace quenora::arquivo_atomico {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void falhar(const std::string& operacao, const fs::path& arquivo, int erro) {
    throw fs::filesystem_error(operacao, arquivo, std::error_code(erro, std::generic_category()));
}

// Removes the temporary file unless the rename took it.
class Temporario {
  public:
    explicit Temporario(fs::path caminho) : _caminho(std::move(caminho)) {}
    ~Temporario() {
        if (!_caminho.empty()) {
            std::error_code ignorado;
            fs::remove(_caminho, ignorado);
        }
    }
    Temporario(const Temporario&) = delete;
    Temporario& operator=(const Temporario&) = delete;

    const fs::path& caminho() const { return _caminho; }
    // An empty path disarms the destructor.
    void entregue() { _caminho.clear(); }

  private:
    fs::path _caminho;
};

enum class Modo { privado, doUsuario };

// Creates the file with O_EXCL. A private file is 0600 whatever the umask; a copy handed to the
// user (saved where they chose) follows the umask like any new file of theirs.
std::pair<fs::path, int> abrirTemporario(const fs::path& destino, Modo modo) {
    std::random_device semente;
    std::mt19937_64 gerador(semente());
    // The temporary shares the destination's folder because rename cannot cross file systems.
    const fs::path pasta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
    const mode_t permissoes = modo == Modo::privado ? 0600 : 0666;
    // A name already taken leads to another random number, up to 100 times. Any other error ends
    // the loop at once, since a new name would not cure a missing folder or a full disk.
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        const fs::path caminho =
            pasta / arquivos_privados::nomeTemporario(destino, gerador() % 1000000000000ULL);
        const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissoes);
        if (fd >= 0) {
            // open applies the umask to the requested mode, so a strict one could take away even
            // the owner's bits; fchmod sets exactly 0600. For a user's copy the umask stands: 0666
            // under 022 gives 0644.
            if (modo == Modo::privado && ::fchmod(fd, permissoes) != 0) {
                // Saved first because close and unlink may overwrite errno.
                const int erro = errno;
                ::close(fd);
                ::unlink(caminho.c_str());
                falhar("fchmod", caminho, erro);
            }
            return {caminho, fd};
        }
        if (errno != EEXIST) {
            falhar("open", caminho, errno);
        }
    }
    falhar("open", destino, EEXIST);
}

// write may accept only part of the data: if it takes 6 of 10 bytes, the next round sends the
// remaining 4. An interrupted call is repeated with nothing consumed.
void escreverTudo(int fd, std::string_view dados, const fs::path& arquivo) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            falhar("write", arquivo, errno);
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
}

fs::path pastaDe(const fs::path& destino) {
    return destino.has_parent_path() ? destino.parent_path() : fs::path(".");
}

// A rename changes the folder, so the folder needs its own fsync for the new name to survive a
// power loss.
void sincronizarAgora(const fs::path& pasta) noexcept {
    const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: the rename itself already happened
        ::close(fd);
    }
}

void renomear(const fs::path& temporario, const fs::path& destino, PastasPendentes* pendentes) {
    if (::rename(temporario.c_str(), destino.c_str()) != 0) {
        falhar("rename", destino, errno);
    }
    sincronizarPasta(pastaDe(destino), pendentes);
}

template <class Escrever>
void gravarCom(const fs::path& destino, Modo modo, Escrever&& escrever,
               PastasPendentes* pendentes = nullptr) {
    auto [caminho, fd] = abrirTemporario(destino, modo);
    // From here on, an exception removes the temporary and leaves the destination as it was.
    Temporario temporario(caminho);
    DescritorArquivo descritor(fd);
    escrever(descritor.get(), temporario.caminho());
    // Must precede the rename; otherwise a crash could leave the final name pointing at data that
    // never reached the disk.
    if (::fsync(descritor.get()) != 0) {
        falhar("fsync", temporario.caminho(), errno);
    }
    descritor.fechar(temporario.caminho());
    renomear(temporario.caminho(), destino, pendentes);
    temporario.entregue();
}

}  // namespace

void PastasPendentes::adicionar(const fs::path& pasta) {
    // Each folder is kept once, so many files written to the same one cost a single flush.
    if (std::find(_pastas.begin(), _pastas.end(), pasta) == _pastas.end()) {
        _pastas.push_back(pasta);
    }
}

// Until this runs, the files are in place but their renames may be lost in a crash. The list is
// emptied, so the object can be used for another batch.
void PastasPendentes::sincronizar() noexcept {
    for (const auto& pasta : _pastas) {
        sincronizarAgora(pasta);
    }
    _pastas.clear();
}

void sincronizarPasta(const fs::path& pasta, PastasPendentes* pendentes) {
    if (pendentes != nullptr) {
        pendentes->adicionar(pasta);
    } else {
        sincronizarAgora(pasta);
    }
}

void gravar(const fs::path& destino, std::string_view conteudo, PastasPendentes* pendentes) {
    gravarCom(
        destino, Modo::privado, [&](int fd, const fs::path& arquivo) { escreverTudo(fd, conteudo, arquivo); },
        pendentes);
}

void copiar(const fs::path& origem, const fs::path& destino) {
    // Opened before the temporary is created, so an unreadable source leaves no trace in the
    // destination folder.
    const int fdOrigem = ::open(origem.c_str(), O_RDONLY | O_CLOEXEC);
    if (fdOrigem < 0) {
        falhar("open", origem, errno);
    }
    DescritorArquivo leitura(fdOrigem);
    gravarCom(destino, Modo::doUsuario, [&](int fd, const fs::path& arquivo) {
        std::array<char, 64 * 1024> bloco{};
        for (;;) {
            const ssize_t n = ::read(leitura.get(), bloco.data(), bloco.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                falhar("read", origem, errno);
            }
            if (n == 0) {
                break;
            }
            escreverTudo(fd, std::string_view(bloco.data(), static_cast<std::size_t>(n)), arquivo);
        }
    });
}

// Returns the path of an empty 0600 file, already closed. No guard follows it: the caller must
// finish with one of the two functions below or delete the file.
fs::path criarTemporarioAoLado(const fs::path& destino) {
    auto [caminho, fd] = abrirTemporario(destino, Modo::privado);
    DescritorArquivo descritor(fd);
    descritor.fechar(caminho);
    return caminho;
}

namespace {

// The writer's descriptor is not available here, but fsync acts on the file itself, so a new
// read-only descriptor flushes what was written through another.
void sincronizarArquivo(const fs::path& arquivo) {
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        falhar("open", arquivo, errno);
    }
    DescritorArquivo descritor(fd);
    if (::fsync(descritor.get()) != 0) {
        falhar("fsync", arquivo, errno);
    }
    descritor.fechar(arquivo);
}

// The number goes before the last extension: "nota.pdf" with 2 gives "nota (2).pdf", and
// "a.tar.gz" gives "a.tar (2).gz".
fs::path nomeNumerado(const fs::path& destino, int numero) {
    if (numero == 1) {
        return destino;
    }
    return destino.parent_path() /
           (destino.stem().string() + " (" + std::to_string(numero) + ")" + destino.extension().string());
}

// Renames unless `destino` exists: false when it does. Falls back to a hard link on file
// systems without RENAME_NOREPLACE.
bool renomearSeLivre(const fs::path& temporario, const fs::path& destino) {
    if (::renameat2(AT_FDCWD, temporario.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // These two mean that the file system or the kernel lacks the flag; anything else is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS) {
        falhar("rename", destino, errno);
    }
    // link also refuses an existing name in a single step, so no other process can slip in between
    // a check and the move. Both names refer to the same file until the temporary one is unlinked.
    if (::link(temporario.c_str(), destino.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        falhar("link", destino, errno);
    }
    ::unlink(temporario.c_str());
    return true;
}

}  // namespace

void substituir(const fs::path& temporario, const fs::path& destino) {
    sincronizarArquivo(temporario);
    // Passing no pending list flushes the folder before returning.
    renomear(temporario, destino, nullptr);
}

fs::path colocarSemSubstituir(const fs::path& temporario, const fs::path& destino) {
    sincronizarArquivo(temporario);
    constexpr int kLimite = 10000;
    // Tries the plain name first, then " (2)", " (3)" and so on up to 10000. Each attempt claims
    // its name atomically, so concurrent callers end up with different files. If all are taken it
    // throws, and the temporary stays with the caller.
    for (int numero = 1; numero <= kLimite; ++numero) {
        const fs::path candidato = nomeNumerado(destino, numero);
        if (renomearSeLivre(temporario, candidato)) {
            sincronizarAgora(pastaDe(candidato));
            return candidato;
        }
    }
    falhar("rename", destino, EEXIST);
}

}  // namespace quenora::arquivo_atomico
