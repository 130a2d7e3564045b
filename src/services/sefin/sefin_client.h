#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/logging/app_logger.h"
#include "platform/segredo.h"
#include "services/http_client.h"

namespace quenora {

// The one HTTPS client of the national NFS-e API: mutual TLS with the company's A1
// certificate, for one company, environment and certificate at a time.
class SefinClient {
  public:
    static constexpr const char* kArquivoCadeia = "certs/serpro_nfse_chain.pem";

    explicit SefinClient(std::shared_ptr<AppLogger> logger = nullptr, TemposHttp tempos = {});

    // Builds a new client for the environment's base URL with the certificate, replacing the
    // current one only when the new one could be built. CertificateException when the TLS
    // layer refuses the PKCS#12 or its password; SefinException when the chain asset or the
    // extra CA file cannot be read.
    void configurar(int ambiente, std::span<const std::uint8_t> certBytes, std::int64_t empresaId,
                    std::string_view senha);

    // Yes only when the current client was built for this company, this environment and
    // these certificate bytes; otherwise the caller configures again.
    bool estaConfiguradoPara(std::int64_t empresaId, int ambiente,
                             std::span<const std::uint8_t> certBytes) const;

    // The current client, or none before the first configurar. Requests in flight keep
    // their client alive when it is replaced.
    std::shared_ptr<const HttpClient> httpClient() const;

    const TemposHttp& tempos() const noexcept { return _tempos; }

    // 1 → production; anything else → restricted production.
    static std::string urlBase(int ambiente);

    // "vazio", or "0x" + the first eight bytes in lower-case hex + "...(N bytes)".
    static std::string _certPreview(std::span<const std::uint8_t> bytes);

    // The API servers' chain shipped with the program, plus QUENORA_EXTRA_CA_FILE when set
    // (also trusted by the national data environment's client). SefinException when unreadable.
    static std::string pemsConfiaveis();

  private:
    struct Configuracao {
        std::shared_ptr<const HttpClient> cliente;
        Segredo certBytes;
        Segredo senha;
        std::int64_t empresaId = 0;
        int ambiente = 0;
    };

    std::shared_ptr<AppLogger> _logger;
    TemposHttp _tempos;
    mutable std::mutex _mutex;
    std::optional<Configuracao> _atual;
};

}  // namespace quenora
