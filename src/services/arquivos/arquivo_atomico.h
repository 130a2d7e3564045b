#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quenora::arquivo_atomico {

// Folders whose new entries (renames, new subfolders) still await their fsync. Writers that
// store several files before recording them (one note's documents, a sync batch) pass one
// of these and call sincronizar() once before the record that points to the files: one
// fsync per folder instead of one per file. Whatever was not synced is synced on
// destruction.
class PastasPendentes {
  public:
    PastasPendentes() = default;
    PastasPendentes(const PastasPendentes&) = delete;
    PastasPendentes& operator=(const PastasPendentes&) = delete;
    ~PastasPendentes() { sincronizar(); }

    void adicionar(const std::filesystem::path& pasta);
    // Best effort, like the rename's own sync: the files themselves were synced already.
    void sincronizar() noexcept;

  private:
    std::vector<std::filesystem::path> _pastas;
};

// Syncs the folder `pasta` now, or adds it to `pendentes` when given.
void sincronizarPasta(const std::filesystem::path& pasta, PastasPendentes* pendentes = nullptr);

// Writes `conteudo` to a temporary file beside `destino`, flushes it to disk and renames it
// over `destino`, so a crash leaves either the old file or the new one, never a partial one.
// Throws std::filesystem::filesystem_error; the temporary file is removed on failure.
// With `pendentes`, the folder's fsync is left to it. The file is owner-only (0600).
void gravar(const std::filesystem::path& destino, std::string_view conteudo,
            PastasPendentes* pendentes = nullptr);

// The same for a copy of the file `origem`, read in blocks. The copy goes where the user chose,
// so its mode follows the umask.
void copiar(const std::filesystem::path& origem, const std::filesystem::path& destino);

// A new, empty file beside `destino` with an unused name, for writers that produce the file
// themselves before renaming it (the caller removes it on failure). Owner-only (0600).
std::filesystem::path criarTemporarioAoLado(const std::filesystem::path& destino);

// Flushes `temporario` to disk and renames it over `destino`.
void substituir(const std::filesystem::path& temporario, const std::filesystem::path& destino);

// Flushes `temporario` to disk and gives it the name `destino`, or, when a file of that name
// exists, the first free "<name> (2)<ext>", "<name> (3)<ext>", ...: never replaces a file,
// even one created at the same moment by another writer. Returns the name taken.
std::filesystem::path colocarSemSubstituir(const std::filesystem::path& temporario,
                                           const std::filesystem::path& destino);

}  // namespace quenora::arquivo_atomico
