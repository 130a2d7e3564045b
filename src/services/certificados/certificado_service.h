#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/logging/app_logger.h"
#include "data/repositories/certificado_meta_repo.h"
#include "platform/relogio.h"
#include "platform/secret_store.h"
#include "services/certificados/certificado_estado.h"
#include "services/certificados/certificado_info.h"
#include "services/certificados/key_material.h"
#include "services/certificados/pkcs12_parser.h"
#include "services/certificados/secure_storage_service.h"

namespace quenora {

// Each company's A1 certificate: imports the PKCS#12 file with its password after checking
// that it belongs to the company, keeps file and password in the secure store under the
// company's storage key, records the certificate's description in the database, judges its
// validity and hands file, password or key material to the API client and the signer.
class CertificadoService {
  public:
    CertificadoService(std::shared_ptr<CertificadoMetaRepo> metadados, std::shared_ptr<SecretStore> store,
                       std::shared_ptr<const Relogio> relogio = Relogio::sistema(),
                       std::shared_ptr<AppLogger> logger = nullptr);

    // Reads the file, checks its CNPJ against the company's, stores file and password under
    // the company's unreferenced slot ("empresa_" + id or "empresa_" + id + "_2"), points the
    // metadata row at it, then deletes the previous slot's entries. CertificateException for an
    // unreadable file, a certificate not valid now or one that cannot issue for this CNPJ; store and
    // database errors before the row is written pass on and leave the previous certificate.
    CertificadoInfo importar(std::span<const std::uint8_t> arquivo, const std::string& cnpjEmpresa,
                             std::int64_t empresaId, std::string_view senha);

    // The metadata row's storage key when set, else "empresa_" + id.
    std::string chaveDaEmpresa(std::int64_t empresaId);
    std::optional<Segredo> obterBytes(std::int64_t empresaId);
    std::optional<Segredo> obterSenha(std::int64_t empresaId);
    // CertificateException "Certificado não encontrado no armazenamento seguro." when the file
    // or the password is missing; otherwise the reader's result or error.
    KeyMaterial extrairKeyMaterial(std::int64_t empresaId);
    // Deletes the entries of both slots, then the metadata row.
    void remover(std::int64_t empresaId);
    // Deletes the entries of the slot the metadata row does not point to, left by an
    // interrupted import. Nothing to do for a company without a row.
    void limparOrfaos(std::int64_t empresaId);

    CertificadoEstado estado(const std::optional<CertificadoInfo>& info) const;
    std::optional<std::string> mensagemAlerta(const std::optional<CertificadoInfo>& info) const;
    bool podeEmitir(const std::optional<CertificadoInfo>& info) const;

    // The first run of 14 digits in the common name (a longer run gives its first 14).
    static std::optional<std::string> cnpjDoCertificado(std::string_view commonName);

  private:
    // CertificateException naming the date when the certificate is not valid at this instant.
    void _exigirValidoHoje(const CertificadoInfo& info) const;
    static std::string _chaveBase(std::int64_t empresaId);
    // The slot a new certificate is written to while `atual` stays referenced.
    static std::string _outraChave(std::int64_t empresaId, const std::string& atual);
    // Whole days from now until the end of validity, truncated toward zero.
    long long _diasRestantes(const CertificadoInfo& info) const;

    std::shared_ptr<CertificadoMetaRepo> _metadados;
    SecureStorageService _storage;
    Pkcs12Parser _parser;
    std::shared_ptr<const Relogio> _relogio;
    std::shared_ptr<AppLogger> _logger;
};

}  // namespace quenora
