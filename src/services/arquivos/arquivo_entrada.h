#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quenora {

// Reads a file the user named as input: only a regular file (a FIFO, a device or a folder would
// block or fail obscurely), at most `limite` bytes. ValidationException with a Portuguese
// message naming `descricao` ("o XML da NFS-e") otherwise.
std::string lerArquivoDeEntrada(const std::filesystem::path& arquivo, std::size_t limite,
                                const std::string& descricao);

}  // namespace quenora
