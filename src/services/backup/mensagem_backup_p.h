/*
 * Fills the placeholders of the message templates and throws the result as a BusinessException,
 * which carries the text meant for the user.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "core/errors/app_exception.h"

namespace quenora::backup_zip {

// The message with each "{name}" replaced by its value.
inline std::string preencher(std::string modelo,
                             std::initializer_list<std::pair<const char*, std::string>> valores) {
    for (const auto& [nome, valor] : valores) {
        const std::string marcador = std::string("{") + nome + "}";
        // The search goes on after the inserted value, so a value that holds its own marker cannot
        // make this loop endless.
        for (auto pos = modelo.find(marcador); pos != std::string::npos;
             pos = modelo.find(marcador, pos + valor.size())) {
            modelo.replace(pos, marcador.size(), valor);
        }
    }
    return modelo;
}

[[noreturn]] inline void recusar(const char* modelo,
                                 std::initializer_list<std::pair<const char*, std::string>> valores) {
    throw BusinessException(preencher(modelo, valores));
}

}  // namespace quenora::backup_zip
