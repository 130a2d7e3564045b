#include "arquivo_saida.h"

#include <system_error>

#include "core/errors/app_exception.h"
#include "services/arquivos/arquivo_atomico.h"

namespace quenora::cli {

namespace fs = std::filesystem;

void conferirSaida(std::string_view opcao, std::string_view oQue, const fs::path& caminho) {
    std::error_code erro;
    const auto estado = fs::symlink_status(caminho, erro);
    // A link is refused whatever it points to (a file, a folder or nothing): following it would
    // write where the user did not name, replacing it would lose the link.
    if (fs::is_symlink(estado)) {
        throw ValidationException(std::string(opcao) +
                                  " indica um link simbólico; informe o caminho de um arquivo comum para o " +
                                  std::string(oQue) + ".");
    }
    if (fs::is_directory(estado)) {
        throw ValidationException(std::string(opcao) + " indica uma pasta; informe o caminho do " +
                                  std::string(oQue) + " a gravar.");
    }
    if (fs::exists(estado) && !fs::is_regular_file(estado)) {
        throw ValidationException(std::string(opcao) + " não indica um arquivo comum; informe o caminho do " +
                                  std::string(oQue) + " a gravar.");
    }
}

namespace {

template <typename Gravacao>
void gravarConferido(std::string_view opcao, std::string_view oQue, const fs::path& caminho,
                     Gravacao gravacao) {
    conferirSaida(opcao, oQue, caminho);
    try {
        // Written beside and renamed over the path: a link made there meanwhile is replaced, never followed.
        gravacao();
    } catch (const fs::filesystem_error& erro) {
        throw BusinessException("Não foi possível gravar o arquivo " + caminho.string() +
                                    ". Confira se a pasta existe e se há permissão de escrita.",
                                {.detail = erro.what()});
    }
}

}  // namespace

void gravarSaida(std::string_view opcao, std::string_view oQue, const fs::path& caminho,
                 std::string_view conteudo) {
    gravarConferido(opcao, oQue, caminho, [&] { arquivo_atomico::gravar(caminho, conteudo); });
}

void copiarParaSaida(std::string_view opcao, std::string_view oQue, const fs::path& origem,
                     const fs::path& caminho) {
    gravarConferido(opcao, oQue, caminho, [&] { arquivo_atomico::copiar(origem, caminho); });
}

}  // namespace quenora::cli
