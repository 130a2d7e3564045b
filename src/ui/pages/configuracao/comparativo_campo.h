#pragma once

#include <string>

namespace quenora {

// One row of the comparison between the stored company and an imported XML.
struct ComparativoCampo {
    std::string rotulo;
    std::string valorAtual;
    std::string valorXml;
    bool divergente = false;

    bool operator==(const ComparativoCampo&) const = default;

    // The row labels, which also name the fields the user accepts from the XML.
    static inline const std::string kCnpj = "CNPJ";
    static inline const std::string kRazaoSocial = "Razão social";
    static inline const std::string kInscricaoMunicipal = "Inscrição municipal";
    static inline const std::string kCodigoIbge = "Código IBGE";
    static inline const std::string kSimplesNacional = "Simples Nacional";
    static inline const std::string kRegimeApuracao = "Regime de apuração do SN";
    static inline const std::string kRegimeEspecial = "Regime especial";
    static inline const std::string kAliquotaSimples = "Alíquota do Simples";
    static inline const std::string kEmail = "E-mail";
    static inline const std::string kTelefone = "Telefone";
};

}  // namespace quenora
