#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

namespace quenora::cli {

// JSON given to a command (--json, --dados): far above any real input.
inline constexpr std::size_t kLimiteJson = 1024 * 1024;

// Every subcommand prints JSON on stdout; a failure prints the Portuguese message on
// stderr and exits with 1. A subcommand's handler returns the JSON to print.
using Acao = std::function<nlohmann::ordered_json()>;

// Wires `acao` as the subcommand's callback, with the shared output and error handling.
void aoExecutar(CLI::App& comando, Acao acao);

// For subcommands whose result is a document or a single word: the returned text is written to
// stdout exactly as it is; errors are handled as in aoExecutar.
using AcaoTexto = std::function<std::string()>;
void aoExecutarTexto(CLI::App& comando, AcaoTexto acao);

// One registration function per area; main.cpp calls them all.
void registrarComandosDb(CLI::App& app);
void registrarComandosFiscal(CLI::App& app);
void registrarComandosCadastro(CLI::App& app);
void registrarComandosArquivos(CLI::App& app);
void registrarComandosCertificado(CLI::App& app);
void registrarComandosCnpj(CLI::App& app);
void registrarComandosSefin(CLI::App& app);
void registrarComandosEmissao(CLI::App& app);
void registrarComandosSincronizacao(CLI::App& app);
void registrarComandosResumo(CLI::App& app);
// After registrarComandosEmissao: adds `nota enviar` to its `nota`.
void registrarComandosEmail(CLI::App& app);

// The automatic send after an issue, as JSON (null when the company does not send automatically).
nlohmann::ordered_json enviarAposEmitir(std::int64_t notaId);
void registrarComandosBackup(CLI::App& app);

}  // namespace quenora::cli
