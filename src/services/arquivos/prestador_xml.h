#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenora {

// Provider data read from an NFS-e or DPS XML, to fill the company form.
struct PrestadorXml {
    std::string cnpj;  // 14 digits
    // Absent only for a DPS without prest/xNome (the usual case: the API takes the name from
    // the CNPJ registry); an NFS-e always names its issuer.
    std::optional<std::string> razaoSocial;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    std::optional<std::string> inscricaoMunicipal;
    std::optional<int> regimeEspecialTributacao;
    // prest/regTrib/regApTribSN, when present and a number.
    std::optional<int> regimeApuracaoSimplesNacional;
    // valores/trib/totTrib/pTotTribSN as percent × 100 (6.00 gives 600), when it is a
    // percentage from 0.01 to 99.99 with at most two decimals.
    std::optional<std::int64_t> pTotTribSnEscalada;
    std::optional<std::string> email;
    std::optional<std::string> telefone;
    std::string nomeArquivo;

    bool operator==(const PrestadorXml&) const = default;
};

}  // namespace quenora
