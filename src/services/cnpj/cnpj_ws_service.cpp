/*
 * Looks up a company by CNPJ and turns the service's JSON into the fields of CnpjWsData. The
 * number is checked before anything is sent; the answer then passes through lerResposta, which
 * demands a JSON object, and _parse, which reads the fields and applies the length rules. HTTP
 * failures go through _translateError and come out as application exceptions with a message and,
 * in most cases, a hint for the user. Required fields are read by helpers that throw, so a result
 * is returned complete or not at all.
 */
#include "services/cnpj/cnpj_ws_service.h"

#include <cstdint>

#include "core/errors/app_exception.h"
#include "core/utils/endereco_mapper.h"
#include "core/utils/texto.h"
#include "core/validators/cnpj_validator.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

using Json = nlohmann::json;

constexpr long kNaoEncontrado = 404;
constexpr long kMuitasRequisicoes = 429;
constexpr std::size_t kDigitosCep = 8;
constexpr std::size_t kCaracteresIbge = 7;

// For a required field: a missing key and a value of the wrong type get the same message.
ValidationException campoAusenteOuInvalido(std::string_view chave) {
    return ValidationException("Campo \"" + std::string(chave) + "\" ausente ou inválido na resposta.");
}

// For an optional field, where absence is accepted and just a wrong type is an error.
ValidationException campoComFormatoInvalido(std::string_view chave) {
    return ValidationException("Campo \"" + std::string(chave) + "\" com formato inválido na resposta.");
}

// Returns a pointer into the document, without a copy, valid as long as the document lives. Null
// means that the key is missing; a key holding JSON null gives a non-null pointer.
const Json* membro(const Json& objeto, const char* chave) {
    const auto it = objeto.find(chave);
    return it == objeto.end() ? nullptr : &*it;
}

// Time-outs while connecting, sending and receiving share one message for the user.
bool ehTempoEsgotado(FalhaHttp falha) {
    return falha == FalhaHttp::tempoConexao || falha == FalhaHttp::tempoEnvio ||
           falha == FalhaHttp::tempoRecebimento;
}

}  // namespace

// Without a client, a default CnpjWsClient is created here, so construction can throw
// NetworkException when the extra CA file is unreadable. The service name goes into the error
// messages, and the settings give it when the caller does not.
CnpjWsService::CnpjWsService(std::shared_ptr<const CnpjWsClient> client, std::shared_ptr<AppLogger> logger,
                             std::optional<std::string> nomeServico)
    : _client(client ? std::move(client) : std::make_shared<const CnpjWsClient>()),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()),
      _nomeServico(nomeServico ? std::move(*nomeServico) : configuracoes::nomeCnpjWs()) {}

CnpjWsData CnpjWsService::consultar(std::string_view cnpj, CepIncompleto cep) const {
    const std::string digitos = CnpjValidator::sanitize(cnpj);
    // Runs before the request, so an invalid number costs no call to the service and does not
    // reach the invalid_argument check of CnpjWsClient.
    if (digitos.size() != 14 || !CnpjValidator::isValid(digitos)) {
        throw ValidationException("CNPJ inválido");
    }
    _logger->info("[CnpjWsService] consultar: " + digitos);

    RespostaCnpjWs resposta;
    try {
        resposta = _client->consultar(digitos);
    } catch (const HttpException& erro) {
        _logger->error("[CnpjWsService] erro na consulta do CNPJ " + digitos, erro);
        // Throws on each of its paths, so resposta is filled whenever control gets past the try
        // block.
        _translateError(erro);
    }
    return lerResposta(resposta.dados, cep);
}

CnpjWsData CnpjWsService::lerResposta(const Json& objeto, CepIncompleto cep) const {
    // Covers valid JSON of another kind, such as an array, as well as the discarded value that
    // stands for a body that is not JSON.
    if (!objeto.is_object()) {
        throw NetworkException("Resposta inesperada da " + _nomeServico + ".",
                               {.hint = "Tente novamente em instantes."});
    }
    return _parse(objeto, cep);
}

CnpjWsData CnpjWsService::_parse(const Json& objeto, CepIncompleto cep) const {
    CnpjWsData dados;
    // All fields are read before the length rules are applied, so a missing required field is
    // reported ahead of an incomplete CEP or IBGE code.
    dados.razaoSocial = _string(objeto, "razao_social");
    const Json& estabelecimento = _map(objeto, "estabelecimento");
    const std::string cnpj = _string(estabelecimento, "cnpj");
    const auto tipoLogradouro = _stringOrNull(estabelecimento, "tipo_logradouro");
    const std::string logradouro = _string(estabelecimento, "logradouro");
    // Missing, null and empty all become "S/N". A JSON number is not converted: _stringOrNull
    // throws for it.
    dados.numero = _stringOrNull(estabelecimento, "numero").value_or("S/N");
    dados.complemento = _stringOrNull(estabelecimento, "complemento");
    dados.bairro = _string(estabelecimento, "bairro");
    dados.cep = texto::extrairDigitos(_string(estabelecimento, "cep"));
    dados.email = _stringOrNull(estabelecimento, "email");
    dados.uf = _string(_map(estabelecimento, "estado"), "sigla");
    dados.codigoMunicipioIbge = _stringFromInt(_map(estabelecimento, "cidade"));

    dados.logradouro = EnderecoMapper::montar(logradouro, tipoLogradouro);
    // The CEP is judged by its digits alone. With seven digits, deixarVazio returns the company
    // with an empty CEP for the user to fill in; any other choice throws and the whole result is
    // lost.
    if (dados.cep.size() != kDigitosCep && cep == CepIncompleto::deixarVazio) {
        dados.cep.clear();
    } else if (dados.cep.size() != kDigitosCep) {
        throw NetworkException("CEP retornado pela " + _nomeServico + " está incompleto.",
                               {.hint = "Preencha o endereço manualmente."});
    }
    // Has no lenient mode, unlike the CEP: 3550308 passes, while 355030 throws whatever the caller
    // chose.
    if (texto::contarCaracteres(dados.codigoMunicipioIbge) != kCaracteresIbge) {
        throw NetworkException(
            "Código IBGE do município retornado pela " + _nomeServico + " está incompleto.",
            {.hint = "Preencha o código IBGE manualmente."});
    }
    dados.cnpj = CnpjValidator::sanitize(cnpj);
    return dados;
}

void CnpjWsService::_translateError(const HttpException& erro) const {
    const auto& resposta = erro.resposta();
    // The status stays empty when no response came. An empty optional is unequal to any number, so
    // the two status checks below need no separate test.
    const std::optional<long> status = resposta ? std::optional(resposta->status) : std::nullopt;
    if (status == kNaoEncontrado) {
        throw BusinessException("CNPJ não encontrado na Receita Federal.",
                                {.hint = "Verifique o número digitado."});
    }
    if (status == kMuitasRequisicoes) {
        throw NetworkException("Muitas consultas em pouco tempo.",
                               {.hint = "Aguarde alguns segundos e tente novamente."});
    }
    // The checks go from specific to general: known statuses, time-outs, connection failures, TLS
    // causes, then the generic error. A new case belongs before the last throw.
    if (ehTempoEsgotado(erro.tipo())) {
        throw NetworkException("Tempo limite na " + _nomeServico + ".",
                               {.hint = "Verifique sua conexão e tente novamente."});
    }
    if (erro.tipo() == FalhaHttp::conexao) {
        throw NetworkException("Não foi possível conectar à " + _nomeServico + ".",
                               {.hint = "Verifique sua conexão com a internet."});
    }
    if (const auto causa = erro.causaTls()) {
        throw NetworkException(mensagemFalhaTls(*causa, "com a " + _nomeServico),
                               {.code = std::string(kCodigoConexaoSeguraRecusada), .detail = erro.what()});
    }
    // A status without its own message, such as 500, is passed on as code "500"; without a
    // response the code stays empty.
    throw NetworkException("Erro ao consultar CNPJ.",
                           {.code = status ? std::optional(std::to_string(*status)) : std::nullopt,
                            .hint = "Tente novamente em instantes."});
}

std::string CnpjWsService::_string(const Json& objeto, const char* chave) {
    const Json* valor = membro(objeto, chave);
    // An empty string is accepted here; only a missing key or another type, null included, is
    // refused.
    if (valor == nullptr || !valor->is_string()) {
        throw campoAusenteOuInvalido(chave);
    }
    return valor->get<std::string>();
}

std::optional<std::string> CnpjWsService::_stringOrNull(const Json& objeto, const char* chave) {
    const Json* valor = membro(objeto, chave);
    if (valor == nullptr || valor->is_null()) {
        return std::nullopt;
    }
    if (!valor->is_string()) {
        throw campoComFormatoInvalido(chave);
    }
    // An empty string counts as no value, so callers have a single case to handle for absent data.
    auto texto = valor->get<std::string>();
    return texto.empty() ? std::nullopt : std::optional(std::move(texto));
}

// Returns a reference into the parsed answer, so nested objects are read without a copy. The
// answer must outlive it, as it does throughout _parse.
const Json& CnpjWsService::_map(const Json& objeto, const char* chave) {
    const Json* valor = membro(objeto, chave);
    if (valor == nullptr || !valor->is_object()) {
        throw campoAusenteOuInvalido(chave);
    }
    return *valor;
}

std::string CnpjWsService::_stringFromInt(const Json& objeto) {
    constexpr const char* kChave = "ibge_id";
    const Json* valor = membro(objeto, kChave);
    // The unsigned test comes first because is_number_integer() is also true for unsigned values,
    // and those above the int64 range would not survive the signed conversion. A code sent as text
    // is taken unchanged; a fractional number such as 3550308.0 is refused. The length is checked
    // later, in _parse.
    if (valor != nullptr && valor->is_number_unsigned()) {
        return std::to_string(valor->get<std::uint64_t>());
    }
    if (valor != nullptr && valor->is_number_integer()) {
        return std::to_string(valor->get<std::int64_t>());
    }
    if (valor != nullptr && valor->is_string()) {
        return valor->get<std::string>();
    }
    throw campoAusenteOuInvalido(kChave);
}

}  // namespace quenora
