/*
 * Sends signed DPS and cancellation events to the national API and looks up documents, turning
 * each HTTP answer into a result the caller can act on. XML goes out as gzip and Base64 inside a
 * one-member JSON body, and comes back by the reverse path. Answers are first decoded to JSON or
 * text, then sorted into success, refusal or an uncertain outcome; a failure that settles nothing
 * becomes a NetworkException. Cancelling and event lookups configure the client from the company's
 * certificate, while issuing and the other lookups need it configured beforehand.
 */
#include "services/sefin/sefin_service.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <variant>

#include "core/errors/app_exception.h"
#include "core/formatters/data_formatter.h"
#include "core/formatters/data_hora_iso.h"
#include "services/certificados/certificado_service.h"
#include "services/sefin/conferencia_documentos.h"
#include "services/sefin/gzip_base64.h"

namespace quenora {

namespace {

using nlohmann::json;
using std::chrono::sys_seconds;

constexpr const char* kMensagemComunicacao = "Erro de comunicação com o Sistema Nacional NFS-e.";
// Stands in wherever an error element brings no usable text, so that a SefinErro built here has a
// description.
constexpr const char* kDescricaoPadrao = "O Sistema Nacional recusou o pedido sem informar o motivo.";

// The answer's body as the API's client reads it: JSON when it looks like JSON and parses,
// otherwise its text; nothing for an empty body.
using Corpo = std::variant<std::monostate, json, std::string>;

Corpo decodificar(const RespostaHttp& resposta) {
    if (resposta.corpo.empty()) {
        return std::monostate{};
    }
    // The first visible character decides when the content type does not mention JSON, so a JSON
    // body labelled as plain text is still read.
    const auto inicio = resposta.corpo.find_first_not_of(" \t\r\n");
    const bool pareceJson =
        resposta.contentType.find("json") != std::string::npos ||
        (inicio != std::string::npos && (resposta.corpo[inicio] == '{' || resposta.corpo[inicio] == '['));
    if (pareceJson) {
        // The false argument turns parse exceptions off: a broken body comes back discarded and
        // falls through to plain text instead of throwing.
        json valor = json::parse(resposta.corpo, nullptr, false);
        if (!valor.is_discarded()) {
            // A bare JSON string is unwrapped, so its quotes and escapes do not reach the callers,
            // which treat it like a text body.
            if (valor.is_string()) {
                return valor.get<std::string>();
            }
            return valor;
        }
    }
    return resposta.corpo;
}

// The names serve log lines and the reason given for an uncertain answer; no decision depends on
// them.
std::string tipoDoCorpo(const Corpo& corpo) {
    if (std::holds_alternative<std::monostate>(corpo)) {
        return "null";
    }
    if (std::holds_alternative<std::string>(corpo)) {
        return "String";
    }
    const json& valor = std::get<json>(corpo);
    return valor.is_object() ? "Map" : valor.is_array() ? "List" : valor.type_name();
}

std::string textoDoCorpo(const Corpo& corpo) {
    if (const auto* texto = std::get_if<std::string>(&corpo)) {
        return *texto;
    }
    if (const auto* valor = std::get_if<json>(&corpo)) {
        // The JSON is written out again from the parsed value, so spacing and member order may
        // differ from what the server sent.
        return valor->dump();
    }
    return "";
}

// A member's value as text; a null or absent member is none.
std::optional<std::string> textoDe(const json& objeto, const char* membro) {
    const auto it = objeto.find(membro);
    if (it == objeto.end() || it->is_null()) {
        return std::nullopt;
    }
    // Numbers, booleans and nested values are returned in JSON form, so a numeric 123 reads as
    // "123". An empty string counts as present, and callers that need content test for it.
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Order is priority: the first member that is present and not null wins, even when its text is
// empty.
std::optional<std::string> primeiroTexto(const json& objeto, std::initializer_list<const char*> membros) {
    for (const char* membro : membros) {
        if (auto texto = textoDe(objeto, membro)) {
            return texto;
        }
    }
    return std::nullopt;
}

// "dataEmissao", "dhEmissao", "dhAutori", then the API's own processing time: the first
// with non-empty text that parses.
std::optional<sys_seconds> _parseDataEmissao(const json& objeto, const Relogio& relogio) {
    for (const char* membro : {"dataEmissao", "dhEmissao", "dhAutori", "dataHoraProcessamento"}) {
        const auto texto = textoDe(objeto, membro);
        if (!texto || texto->empty()) {
            continue;
        }
        // A date that cannot be read does not end the search; the next member name still gets its
        // turn.
        if (auto instante = lerInstanteIso(*texto, relogio)) {
            return instante;
        }
    }
    return std::nullopt;
}

// A member whose name equals `nome` ignoring ASCII case ("Codigo", "codigo", "CODIGO"), as
// non-blank text; none otherwise.
std::optional<std::string> textoSemCaixa(const json& objeto, std::string_view nome) {
    for (const auto& [chave, valor] : objeto.items()) {
        if (chave.size() != nome.size() || valor.is_null()) {
            continue;
        }
        bool igual = true;
        for (std::size_t i = 0; i < nome.size() && igual; ++i) {
            // Only the member's name is lowered, so `nome` must be passed in lower case or nothing
            // matches.
            igual = std::tolower(static_cast<unsigned char>(chave[i])) == nome[i];
        }
        if (!igual) {
            continue;
        }
        std::string texto = valor.is_string() ? valor.get<std::string>() : valor.dump();
        // A blank match ends the search, so another spelling of the same name is not tried. A null
        // one was skipped above and lets the search go on.
        if (texto.find_first_not_of(" \t\r\n") == std::string::npos) {
            return std::nullopt;
        }
        return texto;
    }
    return std::nullopt;
}

// Accepts elements that are not objects too: the string "falha" becomes code E001 with "falha" as
// description, and a number gets the default description. For objects,
// {"Codigo":"E0014","Mensagem":"x"} gives E0014 with "x".
SefinErro erroDoObjeto(const json& elemento) {
    if (!elemento.is_object()) {
        return {"E001", elemento.is_string() && !elemento.get<std::string>().empty()
                            ? elemento.get<std::string>()
                            : std::string(kDescricaoPadrao)};
    }
    SefinErro erro;
    erro.codigo = textoSemCaixa(elemento, "codigo").value_or("E001");
    erro.complemento = textoSemCaixa(elemento, "complemento").value_or("");
    erro.descricao = kDescricaoPadrao;
    // Tried in this order, so the complement doubles as the description when neither of the first
    // two has text.
    for (const char* membro : {"descricao", "mensagem", "complemento", "message"}) {
        if (auto texto = textoSemCaixa(elemento, membro)) {
            erro.descricao = std::move(*texto);
            break;
        }
    }
    return erro;
}

// The API's refusals in both shapes it publishes: "erros" (a list, the issue route) and
// "erro" (one object, the lookups and the event routes), keys in either case. Anything else
// (an HTML page, a gateway's text, an empty body) carries no refusal of the API.
std::vector<SefinErro> _extrairErros(const Corpo& corpo) {
    // An empty result means no recognised error, not success. Errors without a code are kept under
    // E001, so this list alone cannot tell whether the API itself refused; recusaDaApi decides
    // that.
    std::vector<SefinErro> erros;
    const auto* valor = std::get_if<json>(&corpo);
    if (valor == nullptr || !valor->is_object()) {
        return erros;
    }
    for (const auto& [chave, membro] : valor->items()) {
        std::string nome = chave;
        std::transform(nome.begin(), nome.end(), nome.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (nome == "erros" && membro.is_array()) {
            for (const json& elemento : membro) {
                erros.push_back(erroDoObjeto(elemento));
            }
        } else if ((nome == "erro" || nome == "erros") && membro.is_object()) {
            erros.push_back(erroDoObjeto(membro));
        }
    }
    return erros;
}

// The API's own refusal: an "erro" object or an "erros" list with at least one error that
// carries its code. Gateways and proxies answer other bodies (an HTML page, "{}", a text): those
// tell nothing of the request.
bool recusaDaApi(const Corpo& corpo) {
    // Stricter than _extrairErros, which invents E001 when the code is missing:
    // {"erro":{"mensagem":"x"}} yields one error there but false here. The code is therefore
    // looked for in the raw JSON and not in the extracted errors.
    const auto* valor = std::get_if<json>(&corpo);
    if (valor == nullptr || !valor->is_object()) {
        return false;
    }
    const auto comCodigo = [](const json& erro) { return erro.is_object() && textoSemCaixa(erro, "codigo"); };
    for (const auto& [chave, membro] : valor->items()) {
        std::string nome = chave;
        std::transform(nome.begin(), nome.end(), nome.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (nome != "erro" && nome != "erros") {
            continue;
        }
        // One coded element is enough for a list, and an empty list gives false.
        if (membro.is_array() ? std::any_of(membro.begin(), membro.end(), comCodigo) : comCodigo(membro)) {
            return true;
        }
    }
    return false;
}

// A 404 says the API does not hold what was looked up only when the API itself says so.
bool naoEncontradoPelaApi(const HttpException& erro) {
    // A proxy's 404 page fails this test, so the lookups report it as a communication error rather
    // than as a document that does not exist.
    const auto& resposta = erro.resposta();
    return resposta && resposta->status == 404 && recusaDaApi(decodificar(*resposta));
}

// Alerts are only logged and never change the outcome. Empty or null members are passed over to
// keep the log free of noise.
void registrarAlertas(const Corpo& corpo, AppLogger& logger) {
    const auto* valor = std::get_if<json>(&corpo);
    if (valor == nullptr || !valor->is_object()) {
        return;
    }
    for (const auto& [chave, membro] : valor->items()) {
        if ((chave == "alertas" || chave == "Alertas") && !membro.is_null() && !membro.empty()) {
            logger.info("[SefinService] alertas da API: " + membro.dump());
        }
    }
}

}  // namespace

// Logger and clock may be null and get defaults; the client and the certificate service are used
// without a check and must be given.
SefinService::SefinService(std::shared_ptr<SefinClient> client,
                           std::shared_ptr<CertificadoService> certificados,
                           std::shared_ptr<AppLogger> logger, std::shared_ptr<const Relogio> relogio)
    : _client(std::move(client)),
      _certificados(std::move(certificados)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()),
      _relogio(relogio ? std::move(relogio) : Relogio::sistema()) {}

std::string SefinService::_gzipBase64(std::string_view xml) {
    std::string gzip;
    {
        // The compressor keeps one deflate state and is not thread-safe, so calls take turns.
        // Base64 works on the local copy and runs after the lock is released.
        std::lock_guard trava(_mutexCompressor);
        gzip = _compressor.comprimir(xml);
    }
    return codificarBase64(gzip);
}

// `membro` is inserted as it is, so it must be a name that needs no JSON escaping.
std::string SefinService::corpoJson(std::string_view membro, std::string_view xml) {
    const std::string base64 = _gzipBase64(xml);
    std::string corpo;
    corpo.reserve(base64.size() + membro.size() + 6);
    corpo += "{\"";
    corpo += membro;
    corpo += "\":\"";
    corpo += base64;  // the Base64 alphabet needs no JSON escaping
    corpo += "\"}";
    return corpo;
}

RequisicaoHttp SefinService::_post(std::string caminho, std::string corpo) const {
    RequisicaoHttp requisicao;
    requisicao.metodo = "POST";
    requisicao.caminho = std::move(caminho);
    requisicao.corpo = std::move(corpo);
    requisicao.cabecalhos = {{"Content-Type", "application/json; charset=utf-8"}};
    // Requests with a body take their sending and receiving times from the client's settings. The
    // lookups build their own request and leave these fields at their defaults.
    requisicao.tempoEnvio = _client->tempos().envio;
    requisicao.tempoRecebimento = _client->tempos().recebimento;
    return requisicao;
}

// Only writes to the log; the caller still decides between a result and an exception. A status of
// 0 marks a failure that carries no response.
void SefinService::_registrarFalhaHttp(std::string_view prefixo, const HttpException& erro) {
    const auto& resposta = erro.resposta();
    _logger->info(std::string(prefixo) + "HttpException (" + nomeFalhaHttp(erro.tipo()) +
                  "): status=" + std::to_string(resposta ? resposta->status : 0) + ", " + erro.what());
    _logger->info(std::string(prefixo) + "error=" + erro.what());
    _logger->info(std::string(prefixo) + "response=" + (resposta ? resposta->corpo : std::string("null")));
}

// Ends in one of two ways: a result, which may be a success, a refusal or an uncertain answer, or
// a NetworkException when nothing reliable is known. After the exception the DPS may or may not
// have been registered, so the caller must not take it for a refusal.
EmissaoResult SefinService::emitir(const std::string& xmlAssinado) {
    const std::string base64 = _gzipBase64(xmlAssinado);
    _logger->info("[SefinService] emitir: POST " + std::string(kCaminhoEmissao) +
                  ", dpsXml=" + std::to_string(xmlAssinado.size()) +
                  " chars, b64=" + std::to_string(base64.size()) + " chars");
    std::string corpo = "{\"" + std::string(kMembroDps) + "\":\"" + base64 + "\"}";
    try {
        const auto cliente = _client->clienteConfigurado();
        const RespostaHttp resposta = cliente->enviar(_post(std::string(kCaminhoEmissao), std::move(corpo)));
        _logger->info("[SefinService] resposta: statusCode=" + std::to_string(resposta.status) +
                      ", dataLength=" + std::to_string(resposta.corpo.size()));
        return _processarRespostaEmissao(resposta);
    } catch (const HttpException& erro) {
        _registrarFalhaHttp("[SefinService] ", erro);
        // Only the API's refusal with its codes refuses the DPS; a server failure (5xx) may
        // come after the DPS was kept.
        const auto& resposta = erro.resposta();
        // A 400 with {"erros":[{"codigo":"E0014"}]} becomes a result listing that error. A 400
        // with an HTML page, or any 5xx even with codes, goes on to the exceptions below.
        if (resposta && resposta->status < 500 && recusaDaApi(decodificar(*resposta))) {
            return _processarRespostaEmissao(*resposta);
        }
        const std::string detalhe = *erro.what() != '\0' ? erro.what() : "Erro desconhecido.";
        // A TLS failure gets its own code and message, so callers can tell a refused secure
        // connection from an ordinary network error.
        if (const auto causa = erro.causaTls()) {
            throw NetworkException(mensagemFalhaTls(*causa, "com o Sistema Nacional NFS-e"),
                                   {.code = std::string(kCodigoConexaoSeguraRecusada), .detail = detalhe});
        }
        // An exception thrown inside a handler is not caught by the handlers next to it, so this
        // one leaves the method without being wrapped again below.
        throw NetworkException(kMensagemComunicacao, {.detail = detalhe});
    } catch (const std::exception& erro) {
        // Whatever else went wrong leaves as a NetworkException too; the original type survives
        // only in this log line.
        const auto* app = dynamic_cast<const AppException*>(&erro);
        _logger->info("[SefinService] erro inesperado: " + textoDoErro(erro) + " (" +
                      (app != nullptr ? app->typeName() : "std::exception") + ")");
        throw NetworkException("Erro inesperado ao emitir NFS-e.", {.detail = textoDoErro(erro)});
    }
}

EmissaoResult SefinService::_processarRespostaEmissao(const RespostaHttp& resposta) {
    // A missing status counts as 500, which keeps such an answer out of the success branch.
    const long status = resposta.status != 0 ? resposta.status : 500;
    const Corpo corpo = decodificar(resposta);
    _logger->info("[SefinService] processar: status=" + std::to_string(status) +
                  ", data type=" + tipoDoCorpo(corpo));
    if (status >= 200 && status < 300) {
        registrarAlertas(corpo, *_logger);
        EmissaoResult resultado;
        // Starts as the raw body and is replaced by the NFS-e only once that has been decoded.
        // nfseNaResposta tells which of the two it holds, so check it before treating the text as
        // a document.
        resultado.xmlNfse = textoDoCorpo(corpo);
        // Used when a 2xx answer cannot be read as an authorisation: the DPS may have been
        // accepted, so the result is marked uncertain without setting sucesso. It returns a copy
        // of what had been filled in up to that point.
        auto incerta = [&](const std::string& motivo) {
            _logger->info("[SefinService] resposta " + std::to_string(status) + " sem autorização legível (" +
                          motivo + "): " + textoDoCorpo(corpo).substr(0, 500));
            resultado.incerta = true;
            return resultado;
        };
        const auto* valor = std::get_if<json>(&corpo);
        if (valor == nullptr || !valor->is_object()) {
            return incerta("corpo " + tipoDoCorpo(corpo));
        }
        resultado.chaveAcesso = textoDe(*valor, "chaveAcesso");
        if (!resultado.chaveAcesso || !conferencia::chaveBemFormada(*resultado.chaveAcesso)) {
            // A malformed key is dropped, so an uncertain result does not carry a value that looks
            // usable for lookups.
            resultado.chaveAcesso.reset();
            return incerta("chaveAcesso ausente ou fora do formato");
        }
        resultado.numeroNfse = primeiroTexto(*valor, {"nNFSe", "numeroNfse"});
        // A missing document still counts as success, because a well-formed key is enough. One
        // that is present but unreadable makes the answer uncertain, yet the key and number
        // already read stay in the result.
        if (auto b64 = textoDe(*valor, "nfseXmlGZipB64"); b64 && !b64->empty()) {
            try {
                resultado.xmlNfse =
                    descomprimirGzip(decodificarBase64(*b64), conferencia::kTamanhoMaximoDocumento);
                resultado.nfseNaResposta = true;
            } catch (const std::exception& erro) {
                _logger->info(std::string("[SefinService] erro ao decodificar nfseXmlGZipB64: ") +
                              erro.what());
                return incerta("nfseXmlGZipB64 ilegível");
            }
        }
        resultado.sucesso = true;
        resultado.dataEmissao = _parseDataEmissao(*valor, *_relogio);
        // Every successful result leaves with an issue date: when no member could be read, the
        // current time of the injected clock is used.
        if (!resultado.dataEmissao) {
            resultado.dataEmissao = _relogio->agora();
            _logger->info("[SefinService] dataEmissao não retornada pela API — usando " +
                          DataFormatter::formatIso8601WithOffset(*resultado.dataEmissao, *_relogio) +
                          " (horário local atual) como fallback");
        }
        return resultado;
    }
    EmissaoResult resultado;
    resultado.xmlNfse = textoDoCorpo(corpo);
    // May stay empty when the body has no recognised error; xmlNfse then still holds the raw text
    // for diagnosis.
    resultado.erros = _extrairErros(corpo);
    return resultado;
}

void SefinService::_ensureConfigurado(std::int64_t empresaId, int ambiente) {
    // Bytes and password are fetched on every call, because the bytes are part of the comparison
    // below.
    const auto bytes = _certificados->obterBytes(empresaId);
    const auto senha = _certificados->obterSenha(empresaId);
    if (!bytes || !senha) {
        throw CertificateException(
            "Certificado digital não encontrado. Importe um certificado A1 antes de comunicar com a API "
            "nacional.");
    }
    // Company, environment and certificate content must all match, so importing a new certificate
    // for the same company leads to a new configuration.
    if (_client->estaConfiguradoPara(empresaId, ambiente, bytes->bytes())) {
        return;
    }
    _client->configurar(ambiente, bytes->bytes(), empresaId, senha->texto());
    _logger->info("[SefinService] ensureConfigurado: cliente configurado");
}

SefinCancelamentoResult SefinService::cancelar(int ambiente, const std::string& chaveAcesso,
                                               std::int64_t empresaId, const std::string& motivo,
                                               const std::string& xmlEventoAssinado) {
    // Stays outside the try block, so a missing certificate reaches the caller as
    // CertificateException.
    _ensureConfigurado(empresaId, ambiente);
    const std::string caminho = "/nfse/" + codificarParaUrl(chaveAcesso) + "/eventos";
    _logger->info("[SefinService] cancelar: POST " + caminho + ", motivo=\"" + motivo +
                  "\", xml=" + std::to_string(xmlEventoAssinado.size()) + " chars");
    try {
        const auto cliente = _client->clienteConfigurado();
        const RespostaHttp resposta =
            cliente->enviar(_post(caminho, corpoJson(kMembroEvento, xmlEventoAssinado)));
        _logger->info("[SefinService] cancelar resposta: status=" + std::to_string(resposta.status));
        return _processarRespostaEvento(resposta);
    } catch (const HttpException& erro) {
        _registrarFalhaHttp("[SefinService] cancelar ", erro);
        if (erro.resposta()) {
            auto erros = _extrairErros(decodificar(*erro.resposta()));
            // With at least one recognised error the cancellation is returned as refused.
            // Otherwise control falls through to the NetworkException, which leaves the outcome
            // open.
            if (!erros.empty()) {
                std::string descricoes;
                for (const auto& e : erros) {
                    // The separator is added only from the second error on, giving "A; B".
                    descricoes += (descricoes.empty() ? "" : "; ") + e.descricao;
                }
                _logger->info("[SefinService] cancelar erros SEFIN: " + descricoes);
                return {false, std::move(erros)};
            }
        }
        const std::string detalhe = *erro.what() != '\0' ? erro.what() : "Erro desconhecido.";
        throw NetworkException("Erro ao cancelar NFS-e.", {.detail = detalhe});
    } catch (const CertificateException&) {
        throw;
    } catch (const std::exception& erro) {
        const auto* app = dynamic_cast<const AppException*>(&erro);
        _logger->info("[SefinService] cancelar erro inesperado: " + textoDoErro(erro) + " (" +
                      (app != nullptr ? app->typeName() : "std::exception") + ")");
        throw NetworkException("Erro inesperado ao cancelar NFS-e.", {.detail = textoDoErro(erro)});
    }
}

// Returns the access key for a DPS identifier. No value means the API itself answered that it does
// not hold the DPS; other failures throw, so a caller can treat an empty result as a real answer.
std::optional<std::string> SefinService::consultarDps(const std::string& idDps) {
    const std::string caminho = "/dps/" + codificarParaUrl(idDps);
    _logger->info("[SefinService] consultarDps: GET " + caminho);
    const auto cliente = _client->clienteConfigurado();
    RequisicaoHttp requisicao;
    requisicao.caminho = caminho;
    try {
        const RespostaHttp resposta = cliente->enviar(requisicao);
        const Corpo corpo = decodificar(resposta);
        const auto* valor = std::get_if<json>(&corpo);
        auto chave = valor != nullptr && valor->is_object() ? textoDe(*valor, "chaveAcesso") : std::nullopt;
        // A successful answer without a key contradicts itself, so it throws instead of returning
        // none, which would read as "not found".
        if (!chave || chave->empty()) {
            throw NetworkException(kMensagemComunicacao,
                                   {.detail = "Resposta sem chaveAcesso: " + resposta.corpo.substr(0, 500)});
        }
        return chave;
    } catch (const HttpException& erro) {
        if (naoEncontradoPelaApi(erro)) {
            return std::nullopt;
        }
        _registrarFalhaHttp("[SefinService] consultarDps ", erro);
        throw NetworkException(kMensagemComunicacao, {.detail = erro.what()});
    }
}

// Relies on the client being configured already, as it receives no company or environment;
// consultarEvento does that step itself.
std::optional<std::string> SefinService::consultarNfse(const std::string& chaveAcesso) {
    return _consultarDocumento("/nfse/" + codificarParaUrl(chaveAcesso), "nfseXmlGZipB64", "consultarNfse");
}

std::optional<std::string> SefinService::consultarEvento(int ambiente, std::int64_t empresaId,
                                                         const std::string& chaveAcesso,
                                                         std::string_view tipoEvento, int sequencia) {
    _ensureConfigurado(empresaId, ambiente);
    return _consultarDocumento("/nfse/" + codificarParaUrl(chaveAcesso) + "/eventos/" +
                                   codificarParaUrl(tipoEvento) + "/" + std::to_string(sequencia),
                               "eventoXmlGZipB64", "consultarEvento");
}

// A GET whose answer carries one document in `membro`; none on the API's own 404.
std::optional<std::string> SefinService::_consultarDocumento(const std::string& caminho, const char* membro,
                                                             const char* rotulo) {
    // `rotulo` only labels the log lines; `membro` selects the JSON member that holds the
    // document.
    const std::string prefixo = std::string("[SefinService] ") + rotulo + " ";
    _logger->info(prefixo + "GET " + caminho);
    const auto cliente = _client->clienteConfigurado();
    RequisicaoHttp requisicao;
    requisicao.caminho = caminho;
    try {
        return lerDocumentoConsultado(cliente->enviar(requisicao), membro);
    } catch (const HttpException& erro) {
        if (naoEncontradoPelaApi(erro)) {
            // The single case that returns no value. Everything else that goes wrong in the
            // exchange is logged and thrown as a communication error.
            return std::nullopt;
        }
        _registrarFalhaHttp(prefixo, erro);
        throw NetworkException(kMensagemComunicacao, {.detail = erro.what()});
    }
}

std::string SefinService::lerDocumentoConsultado(const RespostaHttp& resposta, const char* membro) {
    const Corpo corpo = decodificar(resposta);
    registrarAlertas(corpo, *_logger);
    const auto* valor = std::get_if<json>(&corpo);
    const auto b64 = valor != nullptr && valor->is_object() ? textoDe(*valor, membro) : std::nullopt;
    // A text body, a non-object and an absent or empty member all end here, with the start of the
    // answer kept as detail.
    if (!b64 || b64->empty()) {
        throw NetworkException(kMensagemComunicacao, {.detail = "Resposta sem " + std::string(membro) + ": " +
                                                                resposta.corpo.substr(0, 500)});
    }
    try {
        // The explicit limit of 5 MB replaces the decoder's much larger default, so a small answer
        // cannot expand beyond what a document needs.
        return descomprimirGzip(decodificarBase64(*b64), conferencia::kTamanhoMaximoDocumento);
    } catch (const CodificacaoException& erro) {
        throw NetworkException(kMensagemComunicacao,
                               {.detail = std::string(membro) + " ilegível: " + erro.what()});
    }
}

// 2xx: the registered event, readable, or an uncertain answer; otherwise the API's refusal.
SefinCancelamentoResult SefinService::_processarRespostaEvento(const RespostaHttp& resposta) {
    const Corpo corpo = decodificar(resposta);
    SefinCancelamentoResult resultado;
    // A refusal may come out with an empty error list; sucesso and incerta are left untouched in
    // this branch.
    if (resposta.status < 200 || resposta.status >= 300) {
        resultado.erros = _extrairErros(corpo);
        return resultado;
    }
    registrarAlertas(corpo, *_logger);
    const auto* valor = std::get_if<json>(&corpo);
    const auto b64 =
        valor != nullptr && valor->is_object() ? textoDe(*valor, "eventoXmlGZipB64") : std::nullopt;
    if (b64 && !b64->empty()) {
        try {
            // Assigned only after both decoding steps succeed, so xmlEvento never holds a partial
            // document.
            resultado.xmlEvento =
                descomprimirGzip(decodificarBase64(*b64), conferencia::kTamanhoMaximoDocumento);
            resultado.sucesso = true;
            return resultado;
        } catch (const CodificacaoException& erro) {
            // An unreadable event does not throw: the API answered 2xx, so the cancellation may be
            // registered, and control continues to the uncertain result.
            _logger->info(std::string("[SefinService] erro ao decodificar eventoXmlGZipB64: ") + erro.what());
        }
    }
    _logger->info("[SefinService] cancelar: resposta " + std::to_string(resposta.status) +
                  " sem evento legível: " + resposta.corpo.substr(0, 500));
    // Reached when the event is absent, empty or unreadable. The caller has to find out the real
    // state, for example with consultarEvento.
    resultado.incerta = true;
    return resultado;
}

}  // namespace quenora
