/*
 * Sets a stored company beside the provider read from an XML and builds the rows to show: a label,
 * the two texts and a divergence flag. linhas pairs the fields one by one through two helper
 * templates; one flags any difference, the other also needs the XML to have a value. The flag
 * comes from the values and the texts are made apart from it, so the dash and the formatted rate
 * take no part in the comparison. divergencias runs linhas and drops the rows that agree.
 */
#include "ui/pages/configuracao/comparativo_xml.h"

#include <optional>
#include <string>

#include "ui/pages/configuracao/empresa_form_logica.h"

namespace quenora {

namespace {

// Only a missing value becomes the dash; one that is present but empty is shown as empty text.
std::string ouTraco(const std::optional<std::string>& valor) {
    return valor ? *valor : ComparativoXml::kAusente;
}

std::string ouTraco(const std::optional<int>& valor) {
    return valor ? std::to_string(*valor) : ComparativoXml::kAusente;
}

// Named apart from ouTraco so that the scaled integer goes through the percentage formatter and is
// not printed raw.
std::string percentualOuTraco(const std::optional<std::int64_t>& escalada) {
    return escalada ? EmpresaFormLogica::formatarPercentual(escalada).toStdString()
                    : ComparativoXml::kAusente;
}

// Rows are divergent when the values differ, compared as values (numbers as numbers).
template <class T>
ComparativoCampo linha(const std::string& rotulo, const T& atual, const T& xml, std::string textoAtual,
                       std::string textoXml) {
    // Two missing optionals are equal, while a missing one and a present one differ: a telephone
    // stored here but absent from the XML makes a divergent row.
    return {rotulo, std::move(textoAtual), std::move(textoXml), !(atual == xml)};
}

// A value the XML may lack and that is then kept: divergent only when the XML has another one.
template <class T>
ComparativoCampo linhaSeHouver(const std::string& rotulo, const std::optional<T>& atual,
                               const std::optional<T>& xml, std::string textoAtual, std::string textoXml) {
    // Stored 1 with no value in the XML is not divergent; nothing stored with 1 in the XML is; 1
    // on both sides is not.
    return {rotulo, std::move(textoAtual), std::move(textoXml), xml.has_value() && atual != xml};
}

}  // namespace

std::vector<ComparativoCampo> ComparativoXml::linhas(const Empresa& empresa, const PrestadorXml& prestador) {
    // Both compared arguments must deduce the same type, so these plain strings are wrapped to
    // match the optionals of the XML.
    const std::optional<std::string> emailAtual = empresa.email;
    const std::optional<std::string> razaoAtual = empresa.razaoSocial;
    return {
        linha(ComparativoCampo::kCnpj, empresa.cnpj, prestador.cnpj, empresa.cnpj, prestador.cnpj),
        linhaSeHouver(ComparativoCampo::kRazaoSocial, razaoAtual, prestador.razaoSocial, empresa.razaoSocial,
                      ouTraco(prestador.razaoSocial)),
        linha(ComparativoCampo::kInscricaoMunicipal, empresa.inscricaoMunicipal, prestador.inscricaoMunicipal,
              ouTraco(empresa.inscricaoMunicipal), ouTraco(prestador.inscricaoMunicipal)),
        linha(ComparativoCampo::kCodigoIbge, empresa.codigoMunicipioIbge, prestador.codigoMunicipioIbge,
              empresa.codigoMunicipioIbge, prestador.codigoMunicipioIbge),
        linha(ComparativoCampo::kSimplesNacional, empresa.opcaoSimplesNacional,
              prestador.opcaoSimplesNacional, std::to_string(empresa.opcaoSimplesNacional),
              std::to_string(prestador.opcaoSimplesNacional)),
        linhaSeHouver(ComparativoCampo::kRegimeApuracao, empresa.regimeApuracaoSimplesNacional,
                      prestador.regimeApuracaoSimplesNacional, ouTraco(empresa.regimeApuracaoSimplesNacional),
                      ouTraco(prestador.regimeApuracaoSimplesNacional)),
        // No special regime is regEspTrib 0 in the DPS: "—" and "0" are the same choice.
        linha(ComparativoCampo::kRegimeEspecial, empresa.regimeEspecialTributacao.value_or(0),
              prestador.regimeEspecialTributacao.value_or(0), ouTraco(empresa.regimeEspecialTributacao),
              ouTraco(prestador.regimeEspecialTributacao)),
        linhaSeHouver(ComparativoCampo::kAliquotaSimples, empresa.pTotTribSnEscalada,
                      prestador.pTotTribSnEscalada, percentualOuTraco(empresa.pTotTribSnEscalada),
                      percentualOuTraco(prestador.pTotTribSnEscalada)),
        linha(ComparativoCampo::kEmail, emailAtual, prestador.email, empresa.email, ouTraco(prestador.email)),
        linha(ComparativoCampo::kTelefone, empresa.telefone, prestador.telefone, ouTraco(empresa.telefone),
              ouTraco(prestador.telefone)),
    };
}

std::vector<ComparativoCampo> ComparativoXml::divergencias(const Empresa& empresa,
                                                           const PrestadorXml& prestador) {
    auto todas = linhas(empresa, prestador);
    // The rows left keep their relative order. An empty result means that nothing differs, and the
    // controller then applies the XML without asking.
    std::erase_if(todas, [](const ComparativoCampo& campo) { return !campo.divergente; });
    return todas;
}

}  // namespace quenora
