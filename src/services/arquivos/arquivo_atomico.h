#pragma once

#include <filesystem>
#include <string_view>

namespace quenora::arquivo_atomico {

// Writes `conteudo` to a temporary file beside `destino`, flushes it to disk and renames it
// over `destino`, so a crash leaves either the old file or the new one, never a partial one.
// Throws std::filesystem::filesystem_error; the temporary file is removed on failure.
void gravar(const std::filesystem::path& destino, std::string_view conteudo);

// The same for a copy of the file `origem`, read in blocks.
void copiar(const std::filesystem::path& origem, const std::filesystem::path& destino);

// A new, empty file beside `destino` with an unused name, for writers that produce the file
// themselves before renaming it (the caller removes it on failure).
std::filesystem::path criarTemporarioAoLado(const std::filesystem::path& destino);

// Flushes `temporario` to disk and renames it over `destino`.
void substituir(const std::filesystem::path& temporario, const std::filesystem::path& destino);

}  // namespace quenora::arquivo_atomico
