/*
 * Puts into Portuguese what CLI11 and the C++ libraries report in English. configurarMensagens
 * installs mensagemDeErroDeUso as the App's failure handler; it finds the subcommand the line
 * reached and lets traduzir choose a sentence by error type. CLI11 gives the option's name only
 * inside its text, so regular expressions recover it, which ties this code to the library's
 * wording. Where a pattern stops matching, a general sentence or a "?" takes its place. Exceptions
 * thrown by a running command go through mensagemDeErroInesperado instead.
 */
#include "mensagens.h"

#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <system_error>

#include "core/logging/app_logger.h"

namespace quenora::cli {

namespace {

// Starts with a space because it is appended to a finished sentence.
const std::string kVejaAAjuda = " Use --help para ver as opções.";

// The first group of `padrao` in `texto`, or nothing.
std::optional<std::string> capturar(const std::string& texto, const char* padrao) {
    std::smatch achado;
    if (std::regex_search(texto, achado, std::regex(padrao)) && achado.size() > 1) {
        // The match holds iterators into `texto`, so the group is copied out. A group that matched
        // nothing gives an empty string, which is not the same as no match.
        return achado[1].str();
    }
    return std::nullopt;
}

// An option is named as typed ("--empresa"); a positional argument by its name ("arquivo").
std::string nomeDaOpcao(const std::string& nome) {
    return nome.starts_with('-') ? "a opção " + nome : "o argumento " + nome;
}

std::string comMaiuscula(std::string texto) {
    // Changes only an ASCII first letter, which is enough for the "a opção" and "o argumento" it
    // is given.
    if (!texto.empty() && texto[0] >= 'a' && texto[0] <= 'z') {
        texto[0] = static_cast<char>(texto[0] - 'a' + 'A');
    }
    return texto;
}

std::string comandoDe(const CLI::App* app) {
    std::string caminho;
    // Climbs from the subcommand to the root, putting each name in front: "montar", then "dps
    // montar". The root has no parent and is left out, so the root itself gives an empty string.
    for (const CLI::App* atual = app; atual != nullptr && atual->get_parent() != nullptr;
         atual = atual->get_parent()) {
        caminho = atual->get_name() + (caminho.empty() ? "" : " " + caminho);
    }
    return caminho;
}

std::string requerido(const CLI::App* app, const std::string& texto) {
    // CLI11 words a missing subcommand in more than one way, and both are tested before the
    // pattern below, which looks for a single name ahead of "is required".
    if (texto == "A subcommand is required" || texto.starts_with("Requires at least")) {
        const std::string comando = comandoDe(app);
        return "Informe um subcomando" + (comando.empty() ? std::string() : " de \"" + comando + "\"") +
               ". Use --help para ver os disponíveis.";
    }
    // The ending agrees with the noun nomeDaOpcao chose: "--empresa is required" becomes "A opção
    // --empresa é obrigatória.", while a positional gives "O argumento arquivo é obrigatório."
    if (const auto nome = capturar(texto, R"(^(\S+) is required$)")) {
        return comMaiuscula(nomeDaOpcao(*nome)) + " é obrigatóri" + (nome->starts_with('-') ? "a." : "o.") +
               kVejaAAjuda;
    }
    return "Faltam opções obrigatórias." + kVejaAAjuda;
}

std::string conversao(const std::string& texto) {
    // From "Could not convert: --empresa = abc" the name is --empresa and the value is what
    // follows the first " = ", here "abc". The match guarantees that separator exists, so find
    // cannot fail.
    if (const auto nome = capturar(texto, R"(^Could not convert: (\S+) = )")) {
        return "Valor inválido para " + nomeDaOpcao(*nome) + ": \"" + texto.substr(texto.find(" = ") + 3) +
               "\"." + kVejaAAjuda;
    }
    if (const auto nome = capturar(texto, R"(is not an allowed value for (\S+)$)")) {
        return "Valor não permitido para " + nomeDaOpcao(*nome) + "." + kVejaAAjuda;
    }
    if (const auto nome = capturar(texto, R"(^(\S+): (?:too many inputs for a flag|Should be true/false))")) {
        return comMaiuscula(nomeDaOpcao(*nome)) + " não aceita esse valor." + kVejaAAjuda;
    }
    return "Valor inválido em uma opção." + kVejaAAjuda;
}

std::string quantidade(const std::string& texto) {
    // The name sits in the middle of some texts and at the start of others. The second pattern
    // takes the first word and drops a colon after it, so "--saida: 1 ..." gives --saida.
    auto nome = capturar(texto, R"(arguments to (\S+),)");
    if (!nome) {
        nome = capturar(texto, R"(^(\S+?):? )");
    }
    return nome ? "Quantidade de valores incorreta para " + nomeDaOpcao(*nome) + "." + kVejaAAjuda
                : "Quantidade de valores incorreta." + kVejaAAjuda;
}

// The subcommand the line reached: errors are reported through the main App.
const CLI::App* comandoAlcancado(const CLI::App* app) {
    while (app != nullptr) {
        // Without arguments get_subcommands lists those found on the command line, not all that
        // are registered. For `sefin emitir` the walk goes from the root to sefin to emitir and
        // stops there, where the list is empty.
        const auto escolhidos = app->get_subcommands();
        if (escolhidos.empty()) {
            break;
        }
        app = escolhidos.front();
    }
    return app;
}

// The original text is logged first, since the sentence shown may drop part of it.
std::string traduzir(const CLI::App* app, const CLI::Error& erro) {
    const std::string texto = erro.what();
    AppLogger().info("[quenora-cli] erro de uso: " + erro.get_name() + ": " + texto);
    const std::string tipo = erro.get_name();
    // ExtrasError carries the App's name instead of its own.
    if (texto.find("not expected: ") != std::string::npos) {
        const auto extras = capturar(texto, R"(not expected: (.*)$)");
        return "Argumento não reconhecido: " + extras.value_or("?") + "." + kVejaAAjuda;
    }
    if (tipo == "RequiredError") {
        return requerido(app, texto);
    }
    // The name of a ValidationError is the text before the first colon; what the validator itself
    // said stays in the log.
    if (tipo == "ConversionError" || tipo == "ValidationError") {
        return tipo == "ConversionError"
                   ? conversao(texto)
                   : "Valor inválido para " + nomeDaOpcao(capturar(texto, R"(^(\S+?):)").value_or("?")) +
                         "." + kVejaAAjuda;
    }
    if (tipo == "ArgumentMismatch") {
        return quantidade(texto);
    }
    // Two captures from one text: "--a requires --b" becomes "A opção --a exige também a opção
    // --b."
    if (tipo == "RequiresError") {
        const auto partes = capturar(texto, R"(^(\S+) requires)");
        const auto exigida = capturar(texto, R"(requires (\S+)$)");
        return comMaiuscula(nomeDaOpcao(partes.value_or("?"))) + " exige também " +
               nomeDaOpcao(exigida.value_or("?")) + "." + kVejaAAjuda;
    }
    if (tipo == "ExcludesError") {
        const auto uma = capturar(texto, R"(^(\S+) excludes)");
        const auto outra = capturar(texto, R"(excludes (\S+)$)");
        return "Não use " + nomeDaOpcao(uma.value_or("?")) + " junto com " +
               nomeDaOpcao(outra.value_or("?")) + "." + kVejaAAjuda;
    }
    return "Não foi possível interpretar a linha de comando." + kVejaAAjuda;
}

}  // namespace

// CLI11 writes the failure message as it receives it, so the line break is added here.
std::string mensagemDeErroDeUso(const CLI::App* app, const CLI::Error& erro) {
    return traduzir(comandoAlcancado(app), erro) + "\n";
}

std::string mensagemDeErroInesperado(const std::exception& erro) {
    // A dynamic_cast on a pointer gives null when the type does not match, so each test simply
    // falls to the next. The codes are compared with std::errc conditions, which do not depend on
    // the system's own error numbers.
    if (const auto* arquivo = dynamic_cast<const std::filesystem::filesystem_error*>(&erro)) {
        const auto codigo = arquivo->code();
        std::string motivo = "erro do sistema de arquivos";
        if (codigo == std::errc::no_such_file_or_directory) {
            motivo = "arquivo ou pasta não encontrado";
        } else if (codigo == std::errc::permission_denied || codigo == std::errc::operation_not_permitted) {
            motivo = "permissão negada";
        } else if (codigo == std::errc::no_space_on_device) {
            motivo = "disco cheio";
        } else if (codigo == std::errc::read_only_file_system) {
            motivo = "o disco só permite leitura";
        } else if (codigo == std::errc::is_a_directory || codigo == std::errc::not_a_directory) {
            motivo = "uma pasta está no lugar de um arquivo, ou o contrário";
        }
        // path1 can be empty; the space is part of the path's text so that the sentence has no gap
        // before the colon.
        const auto caminho = arquivo->path1().empty() ? std::string() : " " + arquivo->path1().string();
        return "Não foi possível acessar o arquivo" + caminho + ": " + motivo + ".";
    }
    if (dynamic_cast<const nlohmann::json::exception*>(&erro) != nullptr) {
        return "Os dados JSON informados são inválidos ou não têm o formato esperado.";
    }
    if (dynamic_cast<const std::bad_alloc*>(&erro) != nullptr) {
        return "Memória insuficiente para concluir o comando.";
    }
    return "Não foi possível concluir o comando por um erro inesperado. Execute-o novamente com --verbose "
           "para ver o detalhe.";
}

void configurarMensagens(CLI::App& app) {
    const auto formatador = app.get_formatter();
    // The keys are the words CLI11's formatter looks up when it writes the help; one not listed
    // here stays as the library has it. Spelling std::pair on the first item gives the others
    // their type.
    for (const auto& [chave, texto] : {std::pair{"Usage", "Uso"},
                                       {"OPTIONS", "OPÇÕES"},
                                       {"SUBCOMMAND", "SUBCOMANDO"},
                                       {"SUBCOMMANDS", "SUBCOMANDOS"},
                                       {"REQUIRED", "OBRIGATÓRIO"},
                                       {"Positionals", "Argumentos"},
                                       {"Needs", "Exige"},
                                       {"Excludes", "Exclui"},
                                       {"Env", "Variável"},
                                       {"TEXT", "TEXTO"},
                                       {"INT", "INTEIRO"},
                                       {"UINT", "INTEIRO"},
                                       {"FLOAT", "NÚMERO"},
                                       {"BOOLEAN", "SIM/NÃO"}}) {
        formatador->label(chave, texto);
    }
    // Option defaults apply only to options created afterwards, so this is set before the help
    // flag and the subcommands.
    app.option_defaults()->group("Opções");
    app.set_help_flag("-h,--help", "Mostra esta ajuda e sai");
    app.failure_message(mensagemDeErroDeUso);
}

void agruparSubcomandos(CLI::App& app) {
    // The empty filter returns every registered subcommand, where a call without arguments would
    // return only the parsed ones. The recursion ends at commands that have none of their own.
    for (CLI::App* sub : app.get_subcommands({})) {
        sub->group("Subcomandos");
        // A subcommand's help flag is copied from its parent before the option defaults are.
        if (CLI::Option* ajuda = sub->get_help_ptr()) {
            ajuda->group("Opções");
        }
        agruparSubcomandos(*sub);
    }
}

}  // namespace quenora::cli
