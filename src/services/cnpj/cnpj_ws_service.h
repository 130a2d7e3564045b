#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/logging/app_logger.h"
#include "services/cnpj/cnpj_ws_client.h"
#include "services/cnpj/cnpj_ws_data.h"

namespace quenora {

// Fills a customer from its CNPJ through the public lookup service. Every failure reaches the
// caller as ValidationException, BusinessException or NetworkException with a Portuguese
// message and hint; nothing is retried or cached. Thread-safe.
class CnpjWsService {
  public:
    // Without a client it builds its own (CnpjWsClient's defaults); `nomeServico` is the name the
    // messages give the lookup service, from the settings when absent.
    explicit CnpjWsService(std::shared_ptr<const CnpjWsClient> client = nullptr,
                           std::shared_ptr<AppLogger> logger = nullptr,
                           std::optional<std::string> nomeServico = std::nullopt);

    // An answer whose CEP is not 8 digits: refused as a whole, or taken with the CEP left empty
    // (a form fills the rest and asks for the CEP).
    enum class CepIncompleto { recusar, deixarVazio };

    // `cnpj` masked or not. ValidationException "CNPJ inválido" (nothing sent) when it is not 14
    // digits with valid check digits.
    CnpjWsData consultar(std::string_view cnpj, CepIncompleto cep = CepIncompleto::recusar) const;

    // The reader of the service's JSON answer on its own (also for the fuzzing target).
    CnpjWsData lerResposta(const nlohmann::json& objeto, CepIncompleto cep = CepIncompleto::recusar) const;

    const std::string& nomeServico() const noexcept { return _nomeServico; }

    // The answer's fields; ValidationException naming a missing or mistyped key,
    // NetworkException for an incomplete IBGE code, and for an incomplete CEP unless `cep` takes it.
    CnpjWsData _parse(const nlohmann::json& objeto, CepIncompleto cep = CepIncompleto::recusar) const;

    // Throws the user-facing exception for a failed request.
    [[noreturn]] void _translateError(const HttpException& erro) const;

  private:
    static std::string _string(const nlohmann::json& objeto, const char* chave);
    static std::optional<std::string> _stringOrNull(const nlohmann::json& objeto, const char* chave);
    static const nlohmann::json& _map(const nlohmann::json& objeto, const char* chave);
    static std::string _stringFromInt(const nlohmann::json& objeto);

    std::shared_ptr<const CnpjWsClient> _client;
    std::shared_ptr<AppLogger> _logger;
    std::string _nomeServico;
};

}  // namespace quenora
