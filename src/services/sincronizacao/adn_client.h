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
#include "services/sincronizacao/lote_distribuicao.h"

namespace quenora {

// The HTTPS client of the national data environment (ADN) for taxpayers: mutual TLS with the
// company's A1 certificate, for one company, environment and certificate at a time, like the
// issuing API's client. Thread-safe.
//
// Failures: NetworkException for the transport (time-out, connection, TLS, 5xx, 429), with a
// message per kind; SefinException for an answer that is not the documented JSON or a
// refusal ("REJEICAO") with the API's codes; CertificateException when the certificate cannot
// be used.
class AdnClient {
  public:
    static constexpr std::string_view kCaminhoDistribuicao = "/DFe/";

    explicit AdnClient(std::shared_ptr<AppLogger> logger = nullptr, TemposHttp tempos = {});

    void configurar(int ambiente, std::span<const std::uint8_t> certBytes, std::int64_t empresaId,
                    std::string_view senha);
    bool estaConfiguradoPara(std::int64_t empresaId, int ambiente,
                             std::span<const std::uint8_t> certBytes) const;

    // 1 → production; anything else → restricted production.
    static std::string urlBase(int ambiente);

    // GET /DFe/{nsu}?lote=true[&cnpjConsulta=...]: the documents from `nsu` on. "No document
    // found" (404 included) is a batch with that status and no documents.
    LoteDistribuicao distribuicao(std::int64_t nsu, const std::optional<std::string>& cnpjConsulta) const;

    // GET /NFSe/{chave}/Eventos: the events of one NFS-e.
    LoteDistribuicao eventosDaNfse(const std::string& chaveAcesso) const;

  private:
    LoteDistribuicao _consultar(const std::string& caminho) const;
    std::shared_ptr<const HttpClient> _cliente() const;

    struct Configuracao {
        std::shared_ptr<const HttpClient> cliente;
        Segredo certBytes;
        std::int64_t empresaId = 0;
        int ambiente = 0;
    };

    std::shared_ptr<AppLogger> _logger;
    TemposHttp _tempos;
    mutable std::mutex _mutex;
    std::optional<Configuracao> _atual;
};

}  // namespace quenora
