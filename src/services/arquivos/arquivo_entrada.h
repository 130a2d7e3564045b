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

// Standard input to its end, at most `limite` bytes: /dev/zero or an endless pipe is refused
// (ValidationException naming `descricao`) once the limit is passed, never read into memory.
std::string lerEntradaPadrao(std::size_t limite, const std::string& descricao);

// "-" reads standard input, anything else the named file, both as above.
std::string lerArquivoOuEntradaPadrao(const std::string& caminho, std::size_t limite,
                                      const std::string& descricao);

// One line of standard input without its line feed (and a final carriage return), at most
// `limite` bytes, read byte by byte so that nothing after the line is consumed. The caller
// owns the returned text (for a password: wipes it).
std::string lerLinhaDaEntradaPadrao(std::size_t limite, const std::string& descricao);

}  // namespace quenora
