#include "services/sincronizacao/adn_client.h"

#include <cctype>

#include "core/errors/app_exception.h"
#include "platform/configuracoes.h"
#include "services/sefin/sefin_client.h"

namespace quenora {

namespace {

const std::string kTag = "[AdnClient] ";

constexpr const char* kSemCliente =
    "Certificado digital não configurado. Configure o certificado antes de usar a API.";
constexpr const char* kRespostaInvalida = "Resposta inválida do Sistema Nacional NFS-e na sincronização.";

// Percent-encodes a path or query value, so that it can never change the request's target.
std::string codificar(std::string_view valor) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string saida;
    for (const char c : valor) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            saida += c;
        } else {
            saida += '%';
            saida += kHex[u >> 4];
            saida += kHex[u & 0x0f];
        }
    }
    return saida;
}

std::string errosComoTexto(const std::vector<ErroAdn>& erros) {
    std::string texto;
    for (const auto& erro : erros) {
        std::string item = erro.codigo.empty() ? erro.descricao : erro.codigo + " - " + erro.descricao;
        if (!erro.complemento.empty()) {
            item += " (" + erro.complemento + ")";
        }
        texto += (texto.empty() ? "" : "; ") + item;
    }
    return texto;
}

[[noreturn]] void falhaDeTransporte(const HttpException& erro) {
    const std::string detalhe = *erro.what() != '\0' ? erro.what() : "Erro desconhecido.";
    switch (erro.tipo()) {
        case FalhaHttp::tempoConexao:
        case FalhaHttp::tempoEnvio:
        case FalhaHttp::tempoRecebimento:
            throw NetworkException(
                "O Sistema Nacional NFS-e não respondeu a tempo. Tente sincronizar novamente.",
                {.detail = detalhe});
        case FalhaHttp::tls:
            throw NetworkException("Falha na conexão segura com o Sistema Nacional NFS-e.",
                                   {.detail = detalhe});
        case FalhaHttp::conexao:
            throw NetworkException(
                "A conexão com o Sistema Nacional NFS-e foi interrompida. Verifique a internet e tente "
                "novamente.",
                {.detail = detalhe});
        default:
            throw NetworkException("Erro de comunicação com o Sistema Nacional NFS-e.", {.detail = detalhe});
    }
}

}  // namespace

AdnClient::AdnClient(std::shared_ptr<AppLogger> logger, TemposHttp tempos)
    : _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()), _tempos(tempos) {}

std::string AdnClient::urlBase(int ambiente) {
    return ambiente == 1 ? configuracoes::urlAdnProducao() : configuracoes::urlAdnHomologacao();
}

void AdnClient::configurar(int ambiente, std::span<const std::uint8_t> certBytes, std::int64_t empresaId,
                           std::string_view senha) {
    _logger->info(kTag + "configurando: ambiente=" + std::to_string(ambiente) +
                  ", certBytes=" + std::to_string(certBytes.size()));
    ConfiguracaoHttp http;
    http.urlBase = urlBase(ambiente);
    http.cabecalhos = {{"Accept", "application/json"}};
    http.tempos = _tempos;
    http.pemsConfiaveis = SefinClient::pemsConfiaveis();
    http.certificadoCliente = CertificadoCliente{Segredo(certBytes), Segredo(senha)};
    http.renegociacaoLegada = true;
    std::shared_ptr<const HttpClient> cliente;
    try {
        cliente = std::make_shared<const HttpClient>(std::move(http));
    } catch (const HttpConfiguracaoException& erro) {
        throw CertificateException(
            "Não foi possível usar o certificado digital na conexão com o Sistema Nacional NFS-e. "
            "Verifique o arquivo e a senha.",
            {.detail = erro.what()});
    }
    std::lock_guard trava(_mutex);
    _atual = Configuracao{std::move(cliente), Segredo(certBytes), empresaId, ambiente};
}

bool AdnClient::estaConfiguradoPara(std::int64_t empresaId, int ambiente,
                                    std::span<const std::uint8_t> certBytes) const {
    std::lock_guard trava(_mutex);
    if (!_atual || !_atual->cliente) {
        return false;
    }
    const auto guardados = _atual->certBytes.bytes();
    return _atual->empresaId == empresaId && _atual->ambiente == ambiente &&
           std::equal(guardados.begin(), guardados.end(), certBytes.begin(), certBytes.end());
}

std::shared_ptr<const HttpClient> AdnClient::_cliente() const {
    std::lock_guard trava(_mutex);
    if (!_atual || !_atual->cliente) {
        throw CertificateException(kSemCliente);
    }
    return _atual->cliente;
}

LoteDistribuicao AdnClient::distribuicao(std::int64_t nsu,
                                         const std::optional<std::string>& cnpjConsulta) const {
    std::string caminho = std::string(kCaminhoDistribuicao) + std::to_string(nsu) + "?lote=true";
    if (cnpjConsulta && !cnpjConsulta->empty()) {
        caminho += "&cnpjConsulta=" + codificar(*cnpjConsulta);
    }
    return _consultar(caminho);
}

LoteDistribuicao AdnClient::eventosDaNfse(const std::string& chaveAcesso) const {
    return _consultar("/NFSe/" + codificar(chaveAcesso) + "/Eventos");
}

LoteDistribuicao AdnClient::_consultar(const std::string& caminho) const {
    const auto cliente = _cliente();
    RequisicaoHttp requisicao;
    requisicao.caminho = caminho;
    requisicao.tempoRecebimento = _tempos.recebimento;
    _logger->info(kTag + "GET " + caminho);

    RespostaHttp resposta;
    try {
        resposta = cliente->enviar(requisicao);
    } catch (const HttpException& erro) {
        const auto& comResposta = erro.resposta();
        if (!comResposta) {
            _logger->info(kTag + "falha de transporte (" + nomeFalhaHttp(erro.tipo()) + "): " + erro.what());
            falhaDeTransporte(erro);
        }
        resposta = *comResposta;
        _logger->info(kTag + "status=" + std::to_string(resposta.status) +
                      ", corpo=" + resposta.corpo.substr(0, 500));
        if (resposta.status == 429) {
            throw NetworkException(
                "O Sistema Nacional NFS-e limitou as consultas. Aguarde alguns minutos e sincronize "
                "novamente.",
                {.detail = "HTTP 429"});
        }
        if (resposta.status >= 500) {
            throw NetworkException("O Sistema Nacional NFS-e está indisponível no momento (HTTP " +
                                       std::to_string(resposta.status) + "). Tente novamente mais tarde.",
                                   {.detail = resposta.corpo.substr(0, 500)});
        }
        // 400 and 404 carry the same JSON shape; read below.
    }

    LoteDistribuicao lote;
    try {
        lote = lerLoteDistribuicao(resposta.corpo);
    } catch (const std::exception& erro) {
        if (resposta.status >= 400) {
            throw SefinException(
                "O Sistema Nacional NFS-e recusou a consulta (HTTP " + std::to_string(resposta.status) + ").",
                {.detail = resposta.corpo.substr(0, 500)});
        }
        throw SefinException(kRespostaInvalida,
                             {.detail = std::string(erro.what()) + ": " + resposta.corpo.substr(0, 500)});
    }
    if (lote.statusProcessamento == LoteDistribuicao::kNenhumDocumento) {
        lote.documentos.clear();
        return lote;
    }
    if (lote.statusProcessamento == LoteDistribuicao::kRejeicao || resposta.status >= 400) {
        const std::string erros = errosComoTexto(lote.erros);
        throw SefinException(
            "O Sistema Nacional NFS-e recusou a consulta" + (erros.empty() ? "." : ": " + erros),
            {.detail = "HTTP " + std::to_string(resposta.status)});
    }
    if (lote.statusProcessamento != LoteDistribuicao::kDocumentosLocalizados) {
        throw SefinException(kRespostaInvalida,
                             {.detail = "StatusProcessamento desconhecido: " + lote.statusProcessamento});
    }
    return lote;
}

}  // namespace quenora
