#pragma once

#include <optional>
#include <string>

namespace quenora {

// Provider data read from an NFS-e or DPS XML, to fill the company form.
struct PrestadorXml {
    std::string cnpj;  // 14 digits
    std::string razaoSocial;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    std::optional<std::string> inscricaoMunicipal;
    std::optional<int> regimeEspecialTributacao;
    std::optional<std::string> email;
    std::optional<std::string> telefone;
    std::string nomeArquivo;

    bool operator==(const PrestadorXml&) const = default;
};

}  // namespace quenora
