#include <iostream>

#include "comandos.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"

namespace quenora::cli {

namespace {
int codigoDeSaida = 0;
}

void aoExecutar(CLI::App& comando, Acao acao) {
    comando.callback([acao = std::move(acao)] {
        try {
            std::cout << acao().dump(2) << std::endl;
        } catch (const AppException& erro) {
            std::cerr << erro.message() << std::endl;
            codigoDeSaida = 1;
        } catch (const CnpjDuplicadoException& erro) {
            std::cerr << erro.toString() << std::endl;
            codigoDeSaida = 1;
        } catch (const std::exception& erro) {
            std::cerr << "Erro inesperado: " << erro.what() << std::endl;
            codigoDeSaida = 1;
        }
    });
}

void aoExecutarTexto(CLI::App& comando, AcaoTexto acao) {
    comando.callback([acao = std::move(acao)] {
        try {
            std::cout << acao() << std::flush;
        } catch (const AppException& erro) {
            std::cerr << erro.message() << std::endl;
            codigoDeSaida = 1;
        } catch (const std::exception& erro) {
            std::cerr << "Erro inesperado: " << erro.what() << std::endl;
            codigoDeSaida = 1;
        }
    });
}

}  // namespace quenora::cli

int main(int argc, char** argv) {
    CLI::App app{"quenora-cli: emissão de NFS-e pela linha de comando"};
    app.require_subcommand(1);
    quenora::cli::registrarComandosDb(app);
    quenora::cli::registrarComandosFiscal(app);
    quenora::cli::registrarComandosCadastro(app);
    quenora::cli::registrarComandosArquivos(app);
    quenora::cli::registrarComandosCertificado(app);
    quenora::cli::registrarComandosCnpj(app);
    quenora::cli::registrarComandosSefin(app);
    quenora::cli::registrarComandosEmissao(app);
    quenora::cli::registrarComandosSincronizacao(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& erro) {
        return app.exit(erro);
    }
    return quenora::cli::codigoDeSaida;
}
