#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quenora::sandbox {

// A company of the sandbox's small registry: the provider of the test PKI and a few
// customers whose lookup answers exercise the CNPJ client's edge cases.
struct EmpresaCadastro {
    std::string cnpj;
    std::string razaoSocial;
    std::string nomeFantasia;
    std::string tipoLogradouro;
    std::string logradouro;
    nlohmann::json numero;  // text, empty text or null, as the lookup service may answer
    nlohmann::json complemento;
    std::string bairro;
    std::string cep;  // as served (may carry a hyphen or be incomplete)
    std::string uf;
    std::string nomeEstado;
    std::string nomeCidade;
    nlohmann::json ibgeId;        // number or text, as served
    std::string codigoMunicipio;  // the registry's own 7-digit code (NFS-e emitter address)
    nlohmann::json email;
    std::string telefone;
    std::optional<std::string> inscricaoMunicipal;
};

const std::vector<EmpresaCadastro>& empresasCadastradas();
std::optional<EmpresaCadastro> buscarEmpresa(const std::string& cnpj);

// The lookup service's answer for the company (its main establishment).
nlohmann::json respostaConsultaCnpj(const EmpresaCadastro& empresa);

}  // namespace quenora::sandbox
