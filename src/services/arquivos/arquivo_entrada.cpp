#include "services/arquivos/arquivo_entrada.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/errors/app_exception.h"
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

}  // namespace quenora
