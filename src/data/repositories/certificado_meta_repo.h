#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/rows.h"

namespace quenora {

// What the application remembers about each company's certificate (one row per company);
// the certificate itself lives in the secure store under storage_key.
class CertificadoMetaRepo {
  public:
    explicit CertificadoMetaRepo(std::shared_ptr<AppDatabase> db);

    std::optional<CertificadoMetaData> obterPorEmpresa(std::int64_t empresaId);
    // Inserts the company's row or updates it; a re-import keeps the time of the first import.
    CertificadoMetaData salvarPorEmpresa(std::int64_t empresaId, CertificadoMetaCompanion dados);
    void removerPorEmpresa(std::int64_t empresaId);

  private:
    std::shared_ptr<AppDatabase> _db;
};

}  // namespace quenora
