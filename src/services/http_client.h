#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/segredo.h"

namespace quenora {

struct TemposHttp {
    std::chrono::milliseconds conexao{30'000};      // TCP and TLS handshake
    std::chrono::milliseconds envio{30'000};        // sending the request body
    std::chrono::milliseconds recebimento{60'000};  // longest silence while waiting for the answer
};

using CabecalhosHttp = std::vector<std::pair<std::string, std::string>>;

// A PKCS#12 file and its password, presented as the TLS client certificate.
struct CertificadoCliente {
    Segredo pkcs12;
    Segredo senha;
};

struct ConfiguracaoHttp {
    std::string urlBase;  // requests append their path to it
    CabecalhosHttp cabecalhos;
    TemposHttp tempos;
    // PEM certificates trusted as roots in addition to the system's trusted roots.
    std::string pemsConfiaveis;
    std::optional<CertificadoCliente> certificadoCliente;
    // Connect to servers without RFC 5746 and accept their renegotiation.
    bool renegociacaoLegada = false;
    // Speak TLS only: the national API, the ADN and the CNPJ lookup never travel in clear.
    bool somenteHttps = false;
};

// NetworkException, naming the address, unless `url` is an https:// address: signed documents and the
// client certificate must never travel in clear, whatever a setting says.
void exigirHttps(std::string_view url);

struct RequisicaoHttp {
    std::string metodo = "GET";  // "GET", "POST", "PUT" or "DELETE"
    std::string caminho;
    std::string corpo;
    CabecalhosHttp cabecalhos;  // replace default headers of the same name
    std::optional<std::chrono::milliseconds> tempoEnvio;
    std::optional<std::chrono::milliseconds> tempoRecebimento;
};

struct RespostaHttp {
    long status = 0;
    std::string corpo;
    std::string contentType;
};

enum class FalhaHttp {
    tempoConexao,
    tempoEnvio,
    tempoRecebimento,
    conexao,  // refused, reset, closed before the answer
    tls,      // handshake, server verification, client certificate
    status,   // an answer outside 200-299 (carried by the exception)
    outra,
};

const char* nomeFalhaHttp(FalhaHttp falha) noexcept;

// Why a TLS handshake was refused. Whatever the cause, nothing of the request reached the
// server: it refused the connection before reading it.
enum class CausaTls {
    servidorNaoConfiavel,     // the server's chain leads to no trusted root
    servidorForaDaValidade,   // the server's certificate expired or is not yet valid
    servidorDeOutroEndereco,  // the server's certificate names another host
    clienteRecusado,          // the server refused our client certificate
    outra,
};

const char* nomeCausaTls(CausaTls causa) noexcept;

// The cause in Portuguese for the user: "Conexão segura " + comServico + " recusada: ...".
// `comServico` names the party with its preposition and article ("com o Sistema Nacional NFS-e").
std::string mensagemFalhaTls(CausaTls causa, std::string_view comServico);

// NetworkException code of a refused TLS handshake: nothing was sent, so nothing can have been
// processed by the other side.
inline constexpr std::string_view kCodigoConexaoSeguraRecusada = "CONEXAO_SEGURA_RECUSADA";

// Percent-encodes everything but RFC 3986's unreserved characters, so that a value put in a
// path segment or a query can never change the request's target.
std::string codificarParaUrl(std::string_view valor);

// A failed request. what() is the transport's error text; an answer outside 200-299 comes
// with the answer itself.
class HttpException : public std::runtime_error {
  public:
    HttpException(FalhaHttp tipo, const std::string& mensagem, std::optional<RespostaHttp> resposta = {})
        : std::runtime_error(mensagem), _tipo(tipo), _resposta(std::move(resposta)) {}
    // A refused TLS handshake (tipo tls).
    HttpException(CausaTls causa, const std::string& mensagem)
        : std::runtime_error(mensagem), _tipo(FalhaHttp::tls), _causaTls(causa) {}

    FalhaHttp tipo() const noexcept { return _tipo; }
    const std::optional<RespostaHttp>& resposta() const noexcept { return _resposta; }
    // Why the handshake was refused, when the client could tell (tipo tls).
    std::optional<CausaTls> causaTls() const noexcept { return _causaTls; }

  private:
    FalhaHttp _tipo;
    std::optional<RespostaHttp> _resposta;
    std::optional<CausaTls> _causaTls;
};

// The client certificate or the trusted certificates could not be loaded.
class HttpConfiguracaoException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// HTTPS client over libcurl. Server verification is always on. Connections are kept and
// reused between requests; several threads may send at the same time (each request takes an
// idle connection handle or opens a new one).
class HttpClient {
  public:
    // Checks the client certificate and the trusted PEM text at once (HttpConfiguracaoException),
    // so a wrong password fails here rather than on the first request.
    explicit HttpClient(ConfiguracaoHttp configuracao);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The answer when its status is 200-299; HttpException otherwise.
    RespostaHttp enviar(const RequisicaoHttp& requisicao) const;

    const std::string& urlBase() const noexcept;
    const TemposHttp& tempos() const noexcept;

  private:
    struct Estado;
    std::unique_ptr<Estado> _estado;
};

}  // namespace quenora
