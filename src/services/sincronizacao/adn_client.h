#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/cliente_tls_nacional.h"
#include "services/sincronizacao/lote_distribuicao.h"

namespace quenora {

// The HTTPS client of the national data environment (ADN) for taxpayers, on the same mutual-TLS
// core as the issuing API's client. Thread-safe.
//
// Failures: NetworkException for the transport (time-out, connection, TLS, 5xx, 429), with a
// message per kind; SefinException for an answer that is not the documented JSON or a
// refusal ("REJEICAO") with the API's codes, and for a batch with an NSU that is not one
// (nothing of that batch is handled); CertificateException when the certificate cannot
// be used.
class AdnClient : public ClienteTlsNacional {
  public:
    static constexpr std::string_view kCaminhoDistribuicao = "/DFe/";

    explicit AdnClient(std::shared_ptr<AppLogger> logger = nullptr, TemposHttp tempos = {});

    // 1 → production; anything else → restricted production.
    static std::string urlBase(int ambiente);

    // GET /DFe/{ultimoNsu}?lote=true[&cnpjConsulta=...]: the documents after `ultimoNsu`, the
    // last NSU the caller already holds (0 for none). "No document found" (404 included) is a
    // batch with that status and no documents.
    LoteDistribuicao distribuicao(std::int64_t ultimoNsu,
                                  const std::optional<std::string>& cnpjConsulta) const;

    // GET /DFe/{nsu}[?cnpjConsulta=...]: the document of that NSU alone (to retry one).
    LoteDistribuicao documento(std::int64_t nsu, const std::optional<std::string>& cnpjConsulta) const;

    // GET /NFSe/{chave}/Eventos: the events of one NFS-e.
    LoteDistribuicao eventosDaNfse(const std::string& chaveAcesso) const;

  private:
    LoteDistribuicao _consultar(const std::string& caminho) const;
};

}  // namespace quenora
