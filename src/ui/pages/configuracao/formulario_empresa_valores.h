#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "data/db/companions.h"
#include "data/db/rows.h"
#include "services/arquivos/prestador_xml.h"

namespace quenora {

// The thirteen values of the company form, from `cnpj` to `ultimaNfseEmitida`, in that order.
struct FormularioEmpresaValores {
    std::string cnpj;
    std::string razaoSocial;
    std::string inscricaoMunicipal;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    // Kept while the option changes (the field only hides); stored only for option 3.
    std::optional<int> regimeApuracaoSimplesNacional;
    std::optional<int> regimeEspecialTributacao;
    std::optional<std::int64_t> pTotTribSnEscalada;
    std::string email;
    std::string telefone;
    int ambienteAtivo = 2;
    std::string serieDps = "1";
    std::optional<std::int64_t> ultimaNfseEmitida;

    bool operator==(const FormularioEmpresaValores&) const = default;

    // The stored company's columns; an absent municipal registration or phone becomes "".
    static FormularioEmpresaValores deEmpresa(const Empresa& empresa);

    // The values in their text form ("null" for an absent one), joined with "|".
    std::string assinatura() const;

    // The regime de apuração as the company keeps it: none unless the option is 3.
    std::optional<int> regimeApuracaoEfetivo() const;

    // The row values for an insert or an update. CNPJ and IBGE code keep their digits only;
    // an empty registration or phone is stored as NULL, and so is the regime de apuração of an
    // option other than 3. For an existing company whose stored municipality differs from the
    // form's, imExigidaMunicipio goes back to unknown.
    EmpresasCompanion paraGravar(const std::optional<Empresa>& existente) const;

    // Every field of the XML into the form; registration, regime de apuração, Simples rate,
    // e-mail and phone only when present. An XML without the name (a DPS) keeps the typed name
    // of the same CNPJ and empties the name of any other.
    void aplicarPrestador(const PrestadorXml& prestador);
    // Only the fields whose comparison labels were accepted; a CNPJ accepted from an XML
    // without the name empties the name, which belonged to the other company.
    void aplicarPrestadorSeletivo(const PrestadorXml& prestador, const std::set<std::string>& aceitos);

  private:
    void aplicarNomeAusente(const std::string& cnpjXml);
};

}  // namespace quenora
