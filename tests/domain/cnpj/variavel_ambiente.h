/*
 * Overrides one environment variable for a scope: the constructor saves the current value before
 * it sets or removes the variable, and the destructor puts that value back.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quenora::teste {

// Sets (or, with no value, removes) an environment variable for the object's life.
class VariavelAmbiente {
  public:
    VariavelAmbiente(const char* nome, const std::optional<std::string>& valor) : _nome(nome) {
        if (const char* anterior = std::getenv(nome)) {
            _anterior = anterior;
        }
        if (valor) {
            ::setenv(nome, valor->c_str(), 1);
        } else {
            ::unsetenv(nome);
        }
    }
    ~VariavelAmbiente() {
        if (_anterior) {
            ::setenv(_nome, _anterior->c_str(), 1);
        } else {
            ::unsetenv(_nome);
        }
    }
    VariavelAmbiente(const VariavelAmbiente&) = delete;
    VariavelAmbiente& operator=(const VariavelAmbiente&) = delete;

  private:
    // Only the pointer is kept, so the caller's string must outlive this object, as a literal
    // does.
    const char* _nome;
    std::optional<std::string> _anterior;
};

}  // namespace quenora::teste
