/*
 * Reads what the user hands to a command, from a named file or from standard input, into a string
 * of limited size. The block readers test the total after each append, so the text held passes the
 * limit by 64 KiB at the most before it is refused; the line reader tests before adding each byte
 * instead. Unreadable or oversized input becomes a ValidationException with a message for the
 * user.
 */
#include "services/arquivos/arquivo_entrada.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors/app_exception.h"
#include "platform/segredo.h"
#include "services/arquivos/descritor_arquivo.h"

namespace quenora {

std::string lerArquivoDeEntrada(const std::filesystem::path& arquivo, std::size_t limite,
                                const std::string& descricao) {
    // Non-blocking, so that a FIFO given by mistake never holds the open; checked on the
    // descriptor itself, so nothing can be swapped in between.
    const DescritorArquivo fd(::open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        throw ValidationException(
            "Não foi possível abrir " + descricao + " (" + arquivo.string() +
            "): " + (errno == ENOENT ? "arquivo não encontrado." : "acesso negado ou caminho inválido."));
    }
    struct stat dados {};
    if (::fstat(fd.get(), &dados) != 0 || !S_ISREG(dados.st_mode)) {
        throw ValidationException("O caminho indicado para " + descricao + " (" + arquivo.string() +
                                  ") não é um arquivo comum. Escolha o arquivo em si.");
    }
    // Refuses a large file before reading any of it and bounds the reserve below; the loop tests
    // again because this size is only a snapshot.
    if (static_cast<std::size_t>(dados.st_size) > limite) {
        throw ValidationException("O arquivo indicado para " + descricao + " é grande demais (mais de " +
                                  std::to_string(limite / (1024 * 1024)) +
                                  " MB). Confira se escolheu o arquivo certo.");
    }
    std::string conteudo;
    conteudo.reserve(static_cast<std::size_t>(dados.st_size));
    char bloco[65536];
    for (;;) {
        const ssize_t lidos = ::read(fd.get(), bloco, sizeof bloco);
        // A signal interrupted the read before any byte arrived: nothing is lost, so it is tried
        // again.
        if (lidos < 0 && errno == EINTR) {
            continue;
        }
        if (lidos < 0) {
            throw ValidationException("Não foi possível ler " + descricao + " (" + arquivo.string() + ").");
        }
        if (lidos == 0) {
            break;
        }
        conteudo.append(bloco, static_cast<std::size_t>(lidos));
        if (conteudo.size() > limite) {  // the file grew while being read
            throw ValidationException("O arquivo indicado para " + descricao +
                                      " é grande demais. Confira se escolheu o arquivo certo.");
        }
    }
    return conteudo;
}

namespace {

// The limit is shown in whole KB: 4096 gives "4 KB".
[[noreturn]] void grandeDemais(std::size_t limite, const std::string& descricao) {
    throw ValidationException("A entrada padrão tem mais de " + std::to_string(limite / 1024) + " KB para " +
                              descricao + ". Confira o que foi enviado ao comando.");
}

// read(2) that retries on EINTR; a failure is a ValidationException naming `descricao`.
std::size_t lerBloco(int fd, char* destino, std::size_t tamanho, const std::string& descricao) {
    for (;;) {
        const ssize_t lidos = ::read(fd, destino, tamanho);
        if (lidos >= 0) {
            return static_cast<std::size_t>(lidos);
        }
        if (errno != EINTR) {
            throw ValidationException("Não foi possível ler " + descricao + " da entrada padrão.");
        }
    }
}

}  // namespace

std::string lerEntradaPadrao(std::size_t limite, const std::string& descricao) {
    std::string conteudo;
    char bloco[65536];
    // lerBloco returns 0 only at the end of input, since errors throw, and that 0 ends the loop. A
    // text of exactly `limite` bytes is accepted.
    while (const std::size_t lidos = lerBloco(STDIN_FILENO, bloco, sizeof bloco, descricao)) {
        conteudo.append(bloco, lidos);
        if (conteudo.size() > limite) {
            grandeDemais(limite, descricao);
        }
    }
    return conteudo;
}

std::string lerArquivoOuEntradaPadrao(const std::string& caminho, std::size_t limite,
                                      const std::string& descricao) {
    // A file really named "-" can still be given as "./-".
    return caminho == "-" ? lerEntradaPadrao(limite, descricao)
                          : lerArquivoDeEntrada(caminho, limite, descricao);
}

std::string lerLinhaDaEntradaPadrao(std::size_t limite, const std::string& descricao) {
    std::string linha;
    char c = 0;
    // End of input also ends the line, so an empty result means either an empty line or no input
    // left.
    while (lerBloco(STDIN_FILENO, &c, 1, descricao) == 1 && c != '\n') {
        // Tested before the byte is added: with a limit of 3, "abc" passes and the "d" of "abcd"
        // throws.
        if (linha.size() == limite) {
            limparTexto(linha);  // it may be a password
            grandeDemais(limite, descricao);
        }
        linha.push_back(c);
    }
    if (!linha.empty() && linha.back() == '\r') {
        linha.pop_back();
    }
    return linha;
}

}  // namespace quenora
