/*
 * Gives tests a temporary folder, whole-file reading and writing, and a shell runner that reports
 * exit code and output. The fixture creates its folder before each test and publishes it in an
 * environment variable, which the whole process shares. The runner uses a folder of its own for
 * one call, reading the captured files before that folder goes.
 */
#include "support/ambiente_teste.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quenora::teste {

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "quenora-teste-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    if (::mkdtemp(modelo.data()) == nullptr) {
        throw std::runtime_error("mkdtemp falhou");
    }
    _caminho = modelo;
}

PastaTemporaria::~PastaTemporaria() {
    // With an error_code, a failed removal can't throw out of the destructor.
    std::error_code erro;
    std::filesystem::remove_all(_caminho, erro);
}

void TesteComDocumentos::SetUp() {
    _pasta = std::make_unique<PastaTemporaria>();
    ::setenv("QUENORA_DOCUMENTS_DIR", _pasta->caminho().c_str(), 1);
}

void TesteComDocumentos::TearDown() {
    ::unsetenv("QUENORA_DOCUMENTS_DIR");
    _pasta.reset();
}

std::string lerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

void gravarArquivo(const std::filesystem::path& arquivo, const std::string& conteudo) {
    std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
    saida << conteudo;
}

// Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
// one and reopens it: a'b becomes 'a'\''b'.
std::string aspas(const std::string& valor) {
    std::string resultado = "'";
    for (char c : valor) {
        resultado += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    }
    return resultado + "'";
}

ResultadoComando executar(const std::string& linhaDeComando) {
    PastaTemporaria pasta;
    const auto saida = pasta / "stdout";
    const auto erro = pasta / "stderr";
    // The parentheses make the redirections cover the whole line: with "a; b" both outputs are
    // captured.
    const std::string completa =
        "(" + linhaDeComando + ") >" + aspas(saida.string()) + " 2>" + aspas(erro.string()) + " </dev/null";
    const int status = std::system(completa.c_str());
    ResultadoComando resultado;
    resultado.codigo = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    resultado.saida = lerArquivo(saida);
    resultado.erro = lerArquivo(erro);
    return resultado;
}

}  // namespace quenora::teste
