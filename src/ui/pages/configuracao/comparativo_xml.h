#pragma once

#include <vector>

#include "data/db/rows.h"
#include "services/arquivos/prestador_xml.h"
#include "ui/pages/configuracao/comparativo_campo.h"

namespace quenora {

// The field-by-field comparison of a stored company with the provider of an imported XML.
class ComparativoXml {
  public:
    // The ten rows in their fixed order, each marked divergent or not. A value the XML lacks
    // where the form keeps the stored one (name of a DPS, regime de apuração, Simples rate)
    // is no divergence: there is nothing to accept.
    static std::vector<ComparativoCampo> linhas(const Empresa& empresa, const PrestadorXml& prestador);
    // Only the divergent rows, in the same order.
    static std::vector<ComparativoCampo> divergencias(const Empresa& empresa, const PrestadorXml& prestador);

    // The em dash shown for an absent value.
    static inline const std::string kAusente = "\u2014";
};

}  // namespace quenora
