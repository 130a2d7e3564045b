#pragma once

#include <chrono>
#include <filesystem>
#include <string>

// The documents folder holds the database, the notes' documents and the exports: other local
// users must not read them, whatever the umask. Every file and folder the app creates there is
// owner-only.
namespace quenora::arquivos_privados {

inline constexpr std::filesystem::perms kModoArquivo =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;            // 0600
inline constexpr std::filesystem::perms kModoPasta = std::filesystem::perms::owner_all;  // 0700

// Creates `pasta` and its missing parents, each new folder with mode 0700. Folders that already
// exist keep their mode (the user's own documents folder among them).
// Throws std::filesystem::filesystem_error.
void criarPastas(const std::filesystem::path& pasta);

// The name of a temporary file written beside `destino` before it is renamed over it:
// ".<name>.tmp-<number>". Hidden, so a half-written file never looks like a document.
std::string nomeTemporario(const std::filesystem::path& destino, unsigned long long numero);

// Whether `nome` is one of ours: a name made by nomeTemporario, or the one libzip derives from
// it while writing an archive (".XXXXXX" appended).
bool ehNomeTemporario(const std::string& nome);

// Removes the temporary files a killed process left behind: ours only, and only those not
// modified for `idadeMinima`, so another process's write in flight is never touched. Looks in
// `pasta` itself and in every folder under `pasta / "notas"`. Best effort; returns how many
// files were removed.
std::size_t removerTemporariosAbandonados(const std::filesystem::path& pasta,
                                          std::chrono::seconds idadeMinima = std::chrono::minutes(10));

}  // namespace quenora::arquivos_privados
