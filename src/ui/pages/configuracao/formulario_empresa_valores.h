#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "data/db/companions.h"
#include "data/db/rows.h"
#include "services/arquivos/prestador_xml.h"

namespace quenora {

// The twelve values of the company form, from `cnpj` to `ultimaNfseEmitida`, in that order.
struct FormularioEmpresaValores {
    std::string cnpj;
    std::string razaoSocial;
    std::string inscricaoMunicipal;
    std::string codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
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

    // The row values for an insert or an update. CNPJ and IBGE code keep their digits only;
    // an empty registration or phone is stored as NULL. For an existing company whose stored
    // municipality differs from the form's, imExigidaMunicipio goes back to unknown.
    EmpresasCompanion paraGravar(const std::optional<Empresa>& existente) const;

    // Every field of the XML into the form; registration, e-mail and phone only when present.
    void aplicarPrestador(const PrestadorXml& prestador);
    // Only the fields whose comparison labels were accepted.
    void aplicarPrestadorSeletivo(const PrestadorXml& prestador, const std::set<std::string>& aceitos);
};

}  // namespace quenora
