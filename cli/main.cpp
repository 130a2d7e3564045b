/*
 * Holds the program's entry point and the wrappers that run each command's action. main sets the
 * diagnostics variable, registers the subcommands and parses; CLI11 runs the chosen callback
 * inside that parse. The wrappers catch what the action throws, write a message to stderr and set
 * codigoDeSaida, which main returns at the end. Errors in the command line itself take another
 * path, through ParseError and app.exit.
 */
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"
#include "core/logging/app_logger.h"
#include "mensagens.h"
#include "quenora_versao.h"

namespace quenora::cli {

namespace {
// CLI11 callbacks return nothing, so a failure is carried to main through this variable. It goes
// from 0 to 1 and is not reset.
int codigoDeSaida = 0;

// A library's own text (JSON, SQLite, the C++ library) is detail for the log, not a message.
void informarErroInesperado(const std::exception& erro) {
    AppLogger().error("[quenora-cli] erro inesperado:", erro);
    std::cerr << mensagemDeErroInesperado(erro) << std::endl;
    codigoDeSaida = 1;
}

// A constraint's SQLite text ("UNIQUE constraint failed: ...") becomes a sentence; our own
// messages (opening, migrating) pass as they are.
void informarErroDoBanco(const DatabaseException& erro) {
    AppLogger().error("[quenora-cli] erro do banco:", erro);
    std::cerr << (erro.violouRestricao()
                      ? std::string(
                            "O registro conflita com outro já gravado (por exemplo, o mesmo CNPJ, documento "
                            "ou número). Confira os dados informados.")
                      : erro.message())
              << std::endl;
    codigoDeSaida = 1;
}
}  // namespace

// Handlers are tried from top to bottom, so the std::exception one has to stay last or it would
// take errors that have a message of their own. If the action throws, nothing of its result has
// been printed, because dump runs before the write.
void aoExecutar(CLI::App& comando, Acao acao) {
    comando.callback([acao = std::move(acao)] {
        try {
            std::cout << acao().dump(2) << std::endl;
        } catch (const DatabaseException& erro) {
            informarErroDoBanco(erro);
        } catch (const AppException& erro) {
            std::cerr << erro.message() << std::endl;
            codigoDeSaida = 1;
        } catch (const CnpjDuplicadoException& erro) {
            std::cerr << erro.toString() << std::endl;
            codigoDeSaida = 1;
        } catch (const std::exception& erro) {
            informarErroInesperado(erro);
        }
    });
}

// Prints the text exactly as returned, with no newline added: an action that wants one supplies
// it, as in "ok\n".
void aoExecutarTexto(CLI::App& comando, AcaoTexto acao) {
    comando.callback([acao = std::move(acao)] {
        try {
            std::cout << acao() << std::flush;
        } catch (const DatabaseException& erro) {
            informarErroDoBanco(erro);
        } catch (const AppException& erro) {
            std::cerr << erro.message() << std::endl;
            codigoDeSaida = 1;
        } catch (const std::exception& erro) {
            informarErroInesperado(erro);
        }
    });
}

}  // namespace quenora::cli

int main(int argc, char** argv) {
    // Diagnostic lines (and nothing of the documents sent) reach the terminal only on request;
    // the services read this when they are built, before any subcommand runs.
    bool verboso = false;
    // Matches the exact word at any position, after a subcommand too.
    for (int i = 1; i < argc; ++i) {
        verboso = verboso || std::string_view(argv[i]) == "--verbose";
    }
    ::setenv("QUENORA_DIAGNOSTICO", verboso ? "1" : "0", 1);

    CLI::App app{"quenora-cli: emissão de NFS-e pela linha de comando"};
    // Has to come before the registrations: CLI11 copies the parent's help flag, option defaults
    // and formatter into a subcommand when it is created.
    quenora::cli::configurarMensagens(app);
    app.require_subcommand(1);
    // Lets an option the subcommand does not know be tried on its parent, so --verbose also works
    // at the end of the line. Subcommands inherit this setting when created, hence its place above
    // them.
    app.fallthrough();
    app.add_flag("--verbose", verboso, "Escreve as linhas de diagnóstico na saída de erro");
    app.set_version_flag("--version", std::string("quenora-cli ") + quenora::kVersao,
                         "Mostra a versão e sai");
    quenora::cli::registrarComandosDb(app);
    quenora::cli::registrarComandosFiscal(app);
    quenora::cli::registrarComandosCadastro(app);
    quenora::cli::registrarComandosArquivos(app);
    quenora::cli::registrarComandosCertificado(app);
    quenora::cli::registrarComandosCnpj(app);
    quenora::cli::registrarComandosSefin(app);
    quenora::cli::registrarComandosEmissao(app);
    quenora::cli::registrarComandosEmail(app);
    quenora::cli::registrarComandosSincronizacao(app);
    quenora::cli::registrarComandosResumo(app);
    quenora::cli::registrarComandosBackup(app);
    // Walks the subcommands that exist at this moment, so it comes after the last registration.
    quenora::cli::agruparSubcomandos(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& erro) {
        // --help and --version arrive here as well, since CLI11 signals them with exceptions of
        // the same family; for those, exit prints the text and returns 0.
        return app.exit(erro);
    }
    return quenora::cli::codigoDeSaida;
}
