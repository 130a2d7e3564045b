#pragma once

#include <filesystem>
#include <string>

#include "data/db/rows.h"

// Note files live under the documents folder, which the user may move or restore elsewhere:
// their paths are stored relative to it ("notas/12/nfse.xml") and resolved against the
// folder of the moment. A path outside the folder is stored as given.
namespace quenora::caminho_documento {

// `caminho` relative to `pasta` when it is an absolute path inside it; otherwise unchanged.
std::string paraGravar(const std::string& caminho, const std::filesystem::path& pasta);

// The file a stored path names today: a relative path under `pasta`, an absolute one as is.
std::filesystem::path resolver(const std::string& gravado, const std::filesystem::path& pasta);

// A note as read from its row, its file paths resolved: callers get paths they can open.
Nota comArquivosResolvidos(Nota nota, const std::filesystem::path& pasta);

}  // namespace quenora::caminho_documento
