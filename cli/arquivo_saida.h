#pragma once

#include <filesystem>
#include <string_view>

namespace quenora::cli {

// The files the commands write where the user says (--saida and the like). `opcao` names the
// option in messages ("--saida"), `oQue` the file ("arquivo PDF").

// Refuses (ValidationException) a path that is a symbolic link (to a file, a folder or nothing),
// a folder or anything else that is not a regular file; a path that does not exist yet is fine.
void conferirSaida(std::string_view opcao, std::string_view oQue, const std::filesystem::path& caminho);

// conferirSaida, then an atomic write (a temporary file beside it renamed over it); a failed
// write is a BusinessException that names the path.
void gravarSaida(std::string_view opcao, std::string_view oQue, const std::filesystem::path& caminho,
                 std::string_view conteudo);
void copiarParaSaida(std::string_view opcao, std::string_view oQue, const std::filesystem::path& origem,
                     const std::filesystem::path& caminho);

}  // namespace quenora::cli
