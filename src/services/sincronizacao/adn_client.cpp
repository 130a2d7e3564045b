/*
 * Sends GET queries to the national NFS-e system and turns each answer into a batch or an
 * exception with a message for the user. The public queries only build a path; _consultar sends it
 * and interprets the answer, so a change there affects all of them. An answer is judged in order
 * by its HTTP status, by whether its body can be read, and by the processing status inside it. A
 * batch is returned only when that status is kDocumentosLocalizados or kNenhumDocumento.
 */
#include "services/sincronizacao/adn_client.h"

#include "core/errors/app_exception.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

const std::string kTag = "[AdnClient] ";

constexpr const char* kRespostaInvalida = "Resposta inválida do Sistema Nacional NFS-e na sincronização.";

// Joins the API's errors into one line: E1 with description A, then E2 with description B and
// complement C, give "E1 - A; E2 - B (C)". An error without a code starts at its description. An
// empty list gives an empty text, which _consultar tests before adding its colon.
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

// Called when no HTTP answer came back. Each branch must throw, the default included, because
// returning from a [[noreturn]] function is undefined behaviour.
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
            // Besides the message, this case sets a code, so a refused secure connection can be
            // told apart without reading the text. With no recorded cause it is worded as
            // CausaTls::outra.
            throw NetworkException(
                mensagemFalhaTls(erro.causaTls().value_or(CausaTls::outra), "com o Sistema Nacional NFS-e"),
                {.code = std::string(kCodigoConexaoSeguraRecusada), .detail = detalhe});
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
    : ClienteTlsNacional(
          {.tag = kTag, .urlBase = &AdnClient::urlBase, .cabecalhos = {{"Accept", "application/json"}}},
          std::move(logger), tempos) {}

std::string AdnClient::urlBase(int ambiente) {
    return ambiente == 1 ? configuracoes::urlAdnProducao() : configuracoes::urlAdnHomologacao();
}

LoteDistribuicao AdnClient::distribuicao(std::int64_t ultimoNsu,
                                         const std::optional<std::string>& cnpjConsulta) const {
    std::string caminho = std::string(kCaminhoDistribuicao) + std::to_string(ultimoNsu) + "?lote=true";
    // An absent CNPJ and an empty one both leave the parameter out: ultimoNsu 120 then gives
    // /DFe/120?lote=true.
    if (cnpjConsulta && !cnpjConsulta->empty()) {
        caminho += "&cnpjConsulta=" + codificarParaUrl(*cnpjConsulta);
    }
    return _consultar(caminho);
}

LoteDistribuicao AdnClient::documento(std::int64_t nsu,
                                      const std::optional<std::string>& cnpjConsulta) const {
    std::string caminho = std::string(kCaminhoDistribuicao) + std::to_string(nsu);
    if (cnpjConsulta && !cnpjConsulta->empty()) {
        caminho += "?cnpjConsulta=" + codificarParaUrl(*cnpjConsulta);
    }
    return _consultar(caminho);
}

LoteDistribuicao AdnClient::eventosDaNfse(const std::string& chaveAcesso) const {
    return _consultar("/NFSe/" + codificarParaUrl(chaveAcesso) + "/Eventos");
}

LoteDistribuicao AdnClient::_consultar(const std::string& caminho) const {
    const auto cliente = clienteConfigurado();
    RequisicaoHttp requisicao;
    requisicao.caminho = caminho;
    requisicao.tempoRecebimento = tempos().recebimento;
    logger().info(kTag + "GET " + caminho);

    RespostaHttp resposta;
    try {
        resposta = cliente->enviar(requisicao);
    } catch (const HttpException& erro) {
        // An exception that carries an answer means the server did reply, perhaps with a readable
        // batch. Without one, falhaDeTransporte throws, so the dereference below is never reached
        // empty.
        const auto& comResposta = erro.resposta();
        if (!comResposta) {
            logger().info(kTag + "falha de transporte (" + nomeFalhaHttp(erro.tipo()) + "): " + erro.what());
            falhaDeTransporte(erro);
        }
        resposta = *comResposta;
        logger().info(kTag + "status=" + std::to_string(resposta.status) +
                      ", corpo=" + resposta.corpo.substr(0, 500));
        // 429 and 5xx leave as NetworkException before the body is parsed, which keeps a busy or
        // failing server distinct from a refusal of the query.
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
    } catch (const NsuInvalidoException& erro) {
        logger().error(kTag + "lote recusado: NSU inválido " + erro.what());
        throw SefinException("O Sistema Nacional NFS-e enviou um NSU inválido (" + std::string(erro.what()) +
                                 "). O lote foi recusado e a sincronização continua do último NSU válido.",
                             {.detail = resposta.corpo.substr(0, 500)});
    } catch (const std::exception& erro) {
        // An unreadable body under an error status is reported as a refusal with that status;
        // under a success status the answer itself is reported as invalid.
        if (resposta.status >= 400) {
            throw SefinException(
                "O Sistema Nacional NFS-e recusou a consulta (HTTP " + std::to_string(resposta.status) + ").",
                {.detail = resposta.corpo.substr(0, 500)});
        }
        throw SefinException(kRespostaInvalida,
                             {.detail = std::string(erro.what()) + ": " + resposta.corpo.substr(0, 500)});
    }
    // This has to come before the test on status 400 and above: a 404 whose body says that no
    // document was found is a normal empty result, and that test would turn it into an exception.
    if (lote.statusProcessamento == LoteDistribuicao::kNenhumDocumento) {
        lote.documentos.clear();
        return lote;
    }
    // An error status counts as a refusal even when the body claims that documents were found.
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
