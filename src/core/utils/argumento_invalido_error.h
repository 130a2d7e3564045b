#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace quenora {

// A programming-level argument error that names the offending argument (and may carry its value).
// Callers that take user input check it first; this is not part of the AppException family.
class ArgumentoInvalidoError : public std::invalid_argument {
  public:
    ArgumentoInvalidoError(std::string nome, std::string mensagem,
                           std::optional<std::string> valor = std::nullopt)
        : std::invalid_argument(montar(nome, mensagem, valor)),
          _nome(std::move(nome)),
          _valor(std::move(valor)) {}

    const std::string& nome() const noexcept { return _nome; }
    const std::optional<std::string>& valor() const noexcept { return _valor; }

  private:
    static std::string montar(const std::string& nome, const std::string& mensagem,
                              const std::optional<std::string>& valor) {
        std::string texto = "Argumento inválido (" + nome + "): " + mensagem;
        if (valor) {
            texto += ": " + *valor;
        }
        return texto;
    }

    std::string _nome;
    std::optional<std::string> _valor;
};

}  // namespace quenora
