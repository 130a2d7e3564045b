/*
 * Sends one GET per CNPJ to the lookup service and hands back the status with the decoded body.
 * The settings supply the base address and the optional extra CA file; configuracao turns them
 * into an HTTP configuration from which criarHttp builds the client. The client is fixed at
 * construction, so later changes to the settings need a new object. Interpreting the JSON and
 * translating HttpException are left to the caller.
 */
#include "services/cnpj/cnpj_ws_client.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/errors/app_exception.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

std::string lerCaExtra(const std::filesystem::path& arquivo) {
    // Builds the exception without throwing it, so that failing to open and failing to read give
    // the same message with the path as detail.
    const auto falha = [&arquivo] {
        return NetworkException("Não foi possível carregar os certificados confiáveis adicionais.",
                                {.detail = arquivo.string()});
    };
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw falha();
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    if (entrada.bad()) {
        throw falha();
    }
    return conteudo.str();
}

// A trailing slash in the setting would otherwise give "//" before the digits.
std::string semBarraFinal(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// Twelve characters in [0-9A-Z] (letters in CNPJs registered from July 2026), then two digits.
bool ehCnpjSemMascara(std::string_view texto) {
    const auto digito = [](char c) { return c >= '0' && c <= '9'; };
    const auto alfanumerico = [&](char c) { return digito(c) || (c >= 'A' && c <= 'Z'); };
    // The size test must stay first: it makes begin() + 12 a valid position for the two scans.
    return texto.size() == 14 && std::all_of(texto.begin(), texto.begin() + 12, alfanumerico) &&
           std::all_of(texto.begin() + 12, texto.end(), digito);
}

std::shared_ptr<const HttpClient> criarHttp(TemposHttp tempos) {
    // Stays outside the try because configuracao already throws NetworkException itself for an
    // unreadable file; the catch deals with a configuration that HttpClient refuses.
    auto configuracao = CnpjWsClient::configuracao(tempos);
    try {
        return std::make_shared<const HttpClient>(std::move(configuracao));
    } catch (const HttpConfiguracaoException& erro) {
        throw NetworkException("Não foi possível carregar os certificados confiáveis adicionais.",
                               {.detail = erro.what()});
    }
}

}  // namespace

CnpjWsClient::CnpjWsClient(TemposHttp tempos) : _http(criarHttp(tempos)) {}

CnpjWsClient::CnpjWsClient(std::shared_ptr<const HttpClient> http) : _http(std::move(http)) {
    // Rejecting null here is what allows consultar and http() to dereference _http unchecked.
    if (!_http) {
        throw std::invalid_argument("CnpjWsClient: cliente HTTP ausente");
    }
}

ConfiguracaoHttp CnpjWsClient::configuracao(TemposHttp tempos) {
    ConfiguracaoHttp configuracao;
    configuracao.urlBase = semBarraFinal(configuracoes::urlCnpjWs());
    configuracao.cabecalhos = {{"Accept", "application/json"}};
    configuracao.tempos = tempos;
    configuracao.somenteHttps = true;
    if (auto extra = configuracoes::arquivoCaExtra()) {
        configuracao.pemsConfiaveis = lerCaExtra(*extra);
    }
    return configuracao;
}

RespostaCnpjWs CnpjWsClient::consultar(std::string_view cnpj) const {
    // The CNPJ becomes part of the URL path: nothing else may get there.
    if (!ehCnpjSemMascara(cnpj)) {
        throw std::invalid_argument("CnpjWsClient: CNPJ deve ter 14 caracteres sem máscara");
    }
    RequisicaoHttp requisicao;
    requisicao.caminho = "/" + std::string(cnpj);
    RespostaHttp resposta = _http->enviar(requisicao);
    // With exceptions turned off, a body that is not JSON gives a discarded value. Its is_object()
    // is false, which is how CnpjWsService::lerResposta detects it.
    return {resposta.status, nlohmann::json::parse(resposta.corpo, nullptr, /*allow_exceptions=*/false)};
}

}  // namespace quenora
