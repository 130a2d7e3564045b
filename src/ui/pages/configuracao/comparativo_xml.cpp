#include "ui/pages/configuracao/comparativo_xml.h"

#include <optional>
#include <string>

namespace quenora {

namespace {

std::string ouTraco(const std::optional<std::string>& valor) {
    return valor ? *valor : ComparativoXml::kAusente;
}

std::string ouTraco(const std::optional<int>& valor) {
    return valor ? std::to_string(*valor) : ComparativoXml::kAusente;
}

// Rows are divergent when the values differ, compared as values (numbers as numbers).
template <class T>
ComparativoCampo linha(const std::string& rotulo, const T& atual, const T& xml, std::string textoAtual,
                       std::string textoXml) {
    return {rotulo, std::move(textoAtual), std::move(textoXml), !(atual == xml)};
}

}  // namespace

std::vector<ComparativoCampo> ComparativoXml::linhas(const Empresa& empresa, const PrestadorXml& prestador) {
    const std::optional<std::string> emailAtual = empresa.email;
    return {
        linha(ComparativoCampo::kCnpj, empresa.cnpj, prestador.cnpj, empresa.cnpj, prestador.cnpj),
        linha(ComparativoCampo::kRazaoSocial, empresa.razaoSocial, prestador.razaoSocial, empresa.razaoSocial,
              prestador.razaoSocial),
        linha(ComparativoCampo::kInscricaoMunicipal, empresa.inscricaoMunicipal, prestador.inscricaoMunicipal,
              ouTraco(empresa.inscricaoMunicipal), ouTraco(prestador.inscricaoMunicipal)),
        linha(ComparativoCampo::kCodigoIbge, empresa.codigoMunicipioIbge, prestador.codigoMunicipioIbge,
              empresa.codigoMunicipioIbge, prestador.codigoMunicipioIbge),
        linha(ComparativoCampo::kSimplesNacional, empresa.opcaoSimplesNacional,
              prestador.opcaoSimplesNacional, std::to_string(empresa.opcaoSimplesNacional),
              std::to_string(prestador.opcaoSimplesNacional)),
        linha(ComparativoCampo::kRegimeEspecial, empresa.regimeEspecialTributacao,
              prestador.regimeEspecialTributacao, ouTraco(empresa.regimeEspecialTributacao),
              ouTraco(prestador.regimeEspecialTributacao)),
        linha(ComparativoCampo::kEmail, emailAtual, prestador.email, empresa.email, ouTraco(prestador.email)),
        linha(ComparativoCampo::kTelefone, empresa.telefone, prestador.telefone, ouTraco(empresa.telefone),
              ouTraco(prestador.telefone)),
    };
}

std::vector<ComparativoCampo> ComparativoXml::divergencias(const Empresa& empresa,
                                                           const PrestadorXml& prestador) {
    auto todas = linhas(empresa, prestador);
    std::erase_if(todas, [](const ComparativoCampo& campo) { return !campo.divergente; });
    return todas;
}

}  // namespace quenora
