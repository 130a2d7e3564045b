#pragma once

#include <optional>
#include <string>

namespace quenora {

// A company as the CNPJ lookup describes it, ready for the customer form's fields.
struct CnpjWsData {
    std::string cnpj;  // digits only
    std::string razaoSocial;
    std::string logradouro;  // with the street type in front
    std::string numero;      // "S/N" when the service gives none
    std::optional<std::string> complemento;
    std::string bairro;
    std::string cep;  // 8 digits
    std::string uf;
    std::string codigoMunicipioIbge;  // 7 characters
    std::optional<std::string> email;

    bool operator==(const CnpjWsData&) const = default;
};

}  // namespace quenora
