#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/app_logger.h"
#include "platform/relogio.h"
#include "services/http_client.h"
#include "services/sefin/gzip_base64.h"
#include "services/sefin/sefin_client.h"
#include "services/sefin/sefin_erro.h"

namespace quenora {

class CertificadoService;

struct EmissaoResult {
    bool sucesso = false;
    std::optional<std::string> chaveAcesso;
    std::optional<std::string> numeroNfse;
    std::optional<std::chrono::sys_seconds> dataEmissao;  // always set on success
    // On success the NFS-e XML (or the answer's text when it carried none); on failure the answer's text.
    std::optional<std::string> xmlNfse;
    std::optional<std::vector<SefinErro>> erros;  // on failure
    // A 2xx answer that does not show an authorisation (no access key, an unreadable body or
    // NFS-e): the DPS may or may not have been issued; never a success, never a refusal.
    bool incerta = false;
    bool nfseNaResposta = false;  // xmlNfse is the decoded "nfseXmlGZipB64"

    bool operator==(const EmissaoResult&) const = default;
};

struct SefinCancelamentoResult {
    bool sucesso = false;
    std::vector<SefinErro> erros;          // empty on success
    std::optional<std::string> xmlEvento;  // the registered event, on success
    // A 2xx answer without a readable event: the cancellation may or may not be registered.
    bool incerta = false;

    bool operator==(const SefinCancelamentoResult&) const = default;
};

// The operations of the national NFS-e API: issue a signed DPS, register a signed
// cancellation event, and look up a DPS or an NFS-e already issued. A refusal by the API is a
// result value; transport failures are NetworkException, a missing certificate
// CertificateException. Keeps no per-request state (thread-safe).
class SefinService {
  public:
    static constexpr std::string_view kCaminhoEmissao = "/nfse";
    static constexpr std::string_view kMembroDps = "dpsXmlGZipB64";
    static constexpr std::string_view kMembroEvento = "pedidoRegistroEventoXmlGZipB64";

    SefinService(std::shared_ptr<SefinClient> client, std::shared_ptr<CertificadoService> certificados,
                 std::shared_ptr<AppLogger> logger = nullptr,
                 std::shared_ptr<const Relogio> relogio = Relogio::sistema());

    // Expects the client to be configured for the company already.
    EmissaoResult emitir(const std::string& xmlAssinado);

    // Configures the client for the company, environment and stored certificate when needed.
    // `motivo` only goes to the diagnostic log.
    SefinCancelamentoResult cancelar(int ambiente, const std::string& chaveAcesso, std::int64_t empresaId,
                                     const std::string& motivo, const std::string& xmlEventoAssinado);

    // The access key of the NFS-e produced by that DPS, or none when the API does not know
    // it (a 404 carrying the API's own error; a proxy's 404 proves nothing). NetworkException
    // for any other failure. Expects a configured client.
    std::optional<std::string> consultarDps(const std::string& idDps);

    // The NFS-e XML for that access key, or none when the API does not know it (as above).
    std::optional<std::string> consultarNfse(const std::string& chaveAcesso);

    // The registered event of that type and sequence for the access key ("101101", 1 is the
    // cancellation), or none when the API has no such event (404). NetworkException otherwise.
    // Configures the client like cancelar.
    std::optional<std::string> consultarEvento(int ambiente, std::int64_t empresaId,
                                               const std::string& chaveAcesso,
                                               std::string_view tipoEvento = "101101", int sequencia = 1);

    // The answer readers, on their own (also for the fuzzing targets): the issue route's answer,
    // the event route's, and the document member of a lookup's 2xx answer (NetworkException
    // when it has none or it is unreadable).
    EmissaoResult lerRespostaEmissao(const RespostaHttp& resposta) {
        return _processarRespostaEmissao(resposta);
    }
    SefinCancelamentoResult lerRespostaEvento(const RespostaHttp& resposta) {
        return _processarRespostaEvento(resposta);
    }
    std::string lerDocumentoConsultado(const RespostaHttp& resposta, const char* membro);

    // {"<membro>":"<gzip+Base64 of xml>"}, no white space.
    std::string corpoJson(std::string_view membro, std::string_view xml);

  private:
    void _ensureConfigurado(std::int64_t empresaId, int ambiente);
    RequisicaoHttp _post(std::string caminho, std::string corpo) const;
    EmissaoResult _processarRespostaEmissao(const RespostaHttp& resposta);
    SefinCancelamentoResult _processarRespostaEvento(const RespostaHttp& resposta);
    std::optional<std::string> _consultarDocumento(const std::string& caminho, const char* membro,
                                                   const char* rotulo);
    void _registrarFalhaHttp(std::string_view prefixo, const HttpException& erro);
    std::string _gzipBase64(std::string_view xml);

    std::shared_ptr<SefinClient> _client;
    std::shared_ptr<CertificadoService> _certificados;
    std::shared_ptr<AppLogger> _logger;
    std::shared_ptr<const Relogio> _relogio;
    std::mutex _mutexCompressor;
    CompressorGzip _compressor;
};

}  // namespace quenora
