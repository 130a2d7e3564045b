#pragma once

#include <CLI/CLI.hpp>
#include <exception>
#include <string>

namespace quenora::cli {

// The command-line parser speaks Portuguese: help labels, the help flag and every parse error.
// Call on the main App before any subcommand is added (subcommands copy these settings).
void configurarMensagens(CLI::App& app);

// Lists every subcommand under "Subcomandos" in the help; call once all are added.
void agruparSubcomandos(CLI::App& app);

// The Portuguese sentence for a parse error of CLI11 (its English text goes to the log).
std::string mensagemDeErroDeUso(const CLI::App* app, const CLI::Error& erro);

// The Portuguese sentence for an error that is no AppException (file system, JSON, memory);
// the library's own text goes to the log.
std::string mensagemDeErroInesperado(const std::exception& erro);

}  // namespace quenora::cli
