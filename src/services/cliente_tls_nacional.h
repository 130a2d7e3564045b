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

// What the clients of the national services (the issuing API and the national data
// environment) share: an HTTPS client with mutual TLS, presenting the company's A1
// certificate, for one company, environment and certificate at a time. Thread-safe; requests
// in flight keep their client alive when it is replaced.
class ClienteTlsNacional {
  public:
    static constexpr const char* kArquivoCadeia = "certs/serpro_nfse_chain.pem";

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

    // The current client, or none before the first configurar.
    std::shared_ptr<const HttpClient> httpClient() const;

    // The current client; CertificateException before the first configurar.
    std::shared_ptr<const HttpClient> clienteConfigurado() const;

    const TemposHttp& tempos() const noexcept { return _tempos; }

    // "vazio", or "0x" + the first eight bytes in lower-case hex + "...(N bytes)".
    static std::string _certPreview(std::span<const std::uint8_t> bytes);

    // The national servers' chain shipped with the program, plus QUENORA_EXTRA_CA_FILE when
    // set. SefinException when unreadable.
    static std::string pemsConfiaveis();

  protected:
    // What differs between the services: the tag of the diagnostic lines ("[SefinClient] "),
    // the base URL per environment and the default headers.
    struct Perfil {
        std::string tag;
        std::string (*urlBase)(int ambiente) = nullptr;
        CabecalhosHttp cabecalhos;
    };

    ClienteTlsNacional(Perfil perfil, std::shared_ptr<AppLogger> logger, TemposHttp tempos);
    ~ClienteTlsNacional() = default;

    AppLogger& logger() const noexcept { return *_logger; }

  private:
    struct Configuracao {
        std::shared_ptr<const HttpClient> cliente;
        Segredo certBytes;
        Segredo senha;
        std::int64_t empresaId = 0;
        int ambiente = 0;
    };

    Perfil _perfil;
    std::shared_ptr<AppLogger> _logger;
    TemposHttp _tempos;
    mutable std::mutex _mutex;
    std::optional<Configuracao> _atual;
};

}  // namespace quenora
