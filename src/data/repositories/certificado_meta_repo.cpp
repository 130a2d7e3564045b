/*
 * Keeps certificate metadata in one row per company, looked up by empresa_id. Saving looks for the
 * row, updates or inserts it, and reads it back within the same transaction, so the caller
 * receives what is stored rather than what it passed in.
 */
#include "data/repositories/certificado_meta_repo.h"

#include <utility>

namespace quenora {

CertificadoMetaRepo::CertificadoMetaRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

std::optional<CertificadoMetaData> CertificadoMetaRepo::obterPorEmpresa(std::int64_t empresaId) {
    const auto linha = _db->selectUm("SELECT " + _db->certificadoMeta().colunasSelect() +
                                         " FROM \"certificado_meta\" WHERE \"empresa_id\" = ?",
                                     {empresaId});
    return linha ? std::optional(lerCertificadoMeta(*linha)) : std::nullopt;
}

CertificadoMetaData CertificadoMetaRepo::salvarPorEmpresa(std::int64_t empresaId,
                                                          CertificadoMetaCompanion dados) {
    // The row always belongs to the company it is saved for.
    dados.empresaId = empresaId;
    return _db->transaction([&] {
        if (obterPorEmpresa(empresaId)) {
            // An unset field stays out of the values written, so the UPDATE leaves the time of the
            // first import as it was.
            dados.importadoEm.reset();
            _db->update(_db->certificadoMeta(), dados.valores(), "\"empresa_id\" = ?", {empresaId});
        } else {
            _db->insert(_db->certificadoMeta(), dados.valores());
        }
        return obterPorEmpresa(empresaId).value();
    });
}

void CertificadoMetaRepo::removerPorEmpresa(std::int64_t empresaId) {
    _db->remove(_db->certificadoMeta(), "\"empresa_id\" = ?", {empresaId});
}

}  // namespace quenora
