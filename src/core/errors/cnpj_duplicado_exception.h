#pragma once

#include <exception>
#include <string>

#include "data/db/rows.h"

namespace quenora {

// Raised when creating a company whose CNPJ is already registered; stands outside the
// AppException family and carries the company that holds the CNPJ.
class CnpjDuplicadoException : public std::exception {
  public:
    explicit CnpjDuplicadoException(Empresa existente)
        : _existente(std::move(existente)),
          _texto("CNPJ já cadastrado para " + _existente.razaoSocial + " (id " +
                 std::to_string(_existente.id) + ").") {}

    const Empresa& existente() const noexcept { return _existente; }
    const std::string& toString() const noexcept { return _texto; }
    const char* what() const noexcept override { return _texto.c_str(); }

  private:
    Empresa _existente;
    std::string _texto;
};

}  // namespace quenora
