/*
 * Formats diagnostic lines and writes them to stderr. Both info and error end in the virtual
 * escrever; error builds its strings inside a try block, because an allocation failure leaving a
 * noexcept function would end the program.
 */
#include "core/logging/app_logger.h"

#include <cstdio>
#include <cstdlib>

#include "core/errors/app_exception.h"

namespace quenora {

bool AppLogger::consolePadrao() noexcept {
    const char* valor = std::getenv("QUENORA_DIAGNOSTICO");
    // Only the exact texts "0" and "1" count. The second character is read only after the first
    // has proved not to be the terminator.
    if (valor != nullptr && (valor[0] == '0' || valor[0] == '1') && valor[1] == '\0') {
        return valor[0] == '1';
    }
    return kConsoleDeDesenvolvimento;
}

void AppLogger::info(std::string_view message) noexcept {
    escrever(message);
}

void AppLogger::error(std::string_view message, const std::exception* erro,
                      std::optional<std::string> stackTrace) noexcept {
    try {
        escrever(linhaDeErro(message, erro));
        if (stackTrace) {
            // The stack goes on its own line, tagged like the message ("[Classe] stack: ...").
            const auto fim = message.find(']');
            const std::string tag =
                (!message.empty() && message.front() == '[' && fim != std::string_view::npos)
                    ? std::string(message.substr(0, fim + 1))
                    : std::string();
            escrever(tag + (tag.empty() ? "" : " ") + "stack: " + *stackTrace);
        }
    } catch (...) {
        // Logging must never affect the caller.
    }
}

std::string AppLogger::linhaDeErro(std::string_view message, const std::exception* erro) {
    std::string linha = "[ERROR] ";
    linha += message;
    if (erro != nullptr) {
        linha += " ";
        linha += textoDoErro(*erro);
    }
    return linha;
}

void AppLogger::escrever(std::string_view linha) noexcept {
    // The flag is tested here and not in the callers, so a subclass that overrides this method
    // gets the lines even with the console off.
    if (!_console) {
        return;
    }
    // Written by length, because a string_view need not end in a null character.
    std::fwrite(linha.data(), 1, linha.size(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace quenora
