#pragma once

#include <string>

#include "data/db/rows.h"

namespace quenora {

// What the program shows and judges of a certificate: the subject's common name and the
// validity period.
struct CertificadoInfo {
    std::string subjectCn;  // "Desconhecido" when the subject has no readable common name
    DataHora validoDe{};
    DataHora validoAte{};

    bool operator==(const CertificadoInfo&) const = default;

    static CertificadoInfo deMetadados(const CertificadoMetaData& meta) {
        return {meta.subjectCn, meta.validoDe, meta.validoAte};
    }
};

}  // namespace quenora
