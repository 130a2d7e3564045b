#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "services/http_client.h"

namespace quenora {

// The lookup service's answer (status 200-299): the body decoded as JSON, a discarded value
// when the body is not JSON.
struct RespostaCnpjWs {
    long status = 0;
    nlohmann::json dados;
};

// HTTPS client of the public CNPJ lookup service: GET <base address>/<14 digits>, JSON answer.
// Server verification is always on; the extra CA file of the settings is trusted on top of the
// system roots. Thread-safe.
class CnpjWsClient {
  public:
    static constexpr TemposHttp kTemposPadrao{std::chrono::seconds(10), std::chrono::seconds(10),
                                              std::chrono::seconds(15)};

    // Its own HTTP client with configuracao(tempos). NetworkException when the extra CA file
    // cannot be read or holds an unreadable certificate.
    explicit CnpjWsClient(TemposHttp tempos = kTemposPadrao);
    // A ready HTTP client (its base address, headers and time-outs are used as they are).
    explicit CnpjWsClient(std::shared_ptr<const HttpClient> http);

    // Base address from the settings, "Accept: application/json", the given time-outs and the
    // extra trusted CA certificates of the settings.
    static ConfiguracaoHttp configuracao(TemposHttp tempos = kTemposPadrao);

    // `cnpj` must be exactly 14 digits (std::invalid_argument otherwise, nothing is sent).
    // HttpException for a transport failure or a status outside 200-299.
    RespostaCnpjWs consultar(std::string_view cnpj) const;

    const HttpClient& http() const noexcept { return *_http; }

  private:
    std::shared_ptr<const HttpClient> _http;
};

}  // namespace quenora
