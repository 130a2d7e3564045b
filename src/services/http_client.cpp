/*
 * Sends HTTP requests through libcurl with OpenSSL beneath it and turns each result into an answer
 * or a typed exception. The constructor checks the configuration once and keeps it in `Estado`,
 * which later requests share and read without a lock. A request borrows a connection handle, sets
 * its own options, runs the transfer while callbacks feed the body, store the answer and watch the
 * clock, then gives the handle back before judging the result. Failures are tested in a fixed
 * order: watched time-outs, libcurl's time-out, TLS refusals, then the remaining transport errors.
 */
#include "services/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/errors/app_exception.h"
#include "services/certificados/openssl_provedores.h"
#include "services/certificados/openssl_raii.h"

namespace quenora {

namespace {

// Lets `unique_ptr` close a handle with libcurl's own function, which also closes the connections
// the handle keeps.
struct LiberaCurl {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, LiberaCurl>;

// Frees the whole list from its head, so the owner must hold the first node.
struct LiberaSlist {
    void operator()(curl_slist* lista) const noexcept { curl_slist_free_all(lista); }
};
using SlistPtr = std::unique_ptr<curl_slist, LiberaSlist>;

using Relogio = std::chrono::steady_clock;

// Answers larger than this are refused rather than held in memory.
constexpr std::size_t kTamanhoMaximoResposta = 64 * 1024 * 1024;
// Idle connection handles kept for reuse.
constexpr std::size_t kHandlesOciosos = 8;

// Constructors running in several threads at once wait here until the first has finished the
// global set-up.
void iniciarCurl() {
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names compare without regard to case, so "Accept" equals "ACCEPT". The four-iterator form
// gives false for different lengths, and the casts keep negative `char` values away from
// `tolower`, where they are undefined.
bool mesmoNome(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Reads certificate after certificate until the reader gives none, then compares the number read
// with the number of BEGIN markers. The reader stops at a damaged block just as it does at the end
// of the text, so the count is what tells the two apart. Empty text gives an empty list.
std::vector<openssl::X509Ptr> lerCertificadosPem(const std::string& pem) {
    std::vector<openssl::X509Ptr> certificados;
    if (pem.empty()) {
        return certificados;
    }
    // The BIO reads straight from `pem` without copying it, so the text must outlive it.
    openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        throw HttpConfiguracaoException(openssl::errosPendentes());
    }
    while (X509* certificado = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificados.emplace_back(certificado);
    }
    ERR_clear_error();  // the reader ends on "no start line"
    // With three markers and a damaged second block, reading stops after one certificate and the
    // message says "1 de 3 lidos".
    std::size_t declarados = 0;
    for (auto pos = pem.find("-----BEGIN CERTIFICATE-----"); pos != std::string::npos;
         pos = pem.find("-----BEGIN CERTIFICATE-----", pos + 1)) {
        ++declarados;
    }
    if (declarados != certificados.size()) {
        throw HttpConfiguracaoException("Certificado confiável ilegível no PEM (" +
                                        std::to_string(certificados.size()) + " de " +
                                        std::to_string(declarados) + " lidos).");
    }
    return certificados;
}

// Opens the PKCS#12 the way the TLS layer will, so a wrong password or a damaged file is
// reported when the client is built.
void validarCertificadoCliente(const CertificadoCliente& certificado) {
    // Comes before the parse because OpenSSL takes the decryption algorithms for the file from its
    // loaded providers.
    carregarProvedoresOpenSsl();
    const auto bytes = certificado.pkcs12.bytes();
    // d2i_PKCS12 advances the pointer it is given, so it gets a separate cursor.
    const unsigned char* cursor = bytes.data();
    openssl::Pkcs12Ptr pkcs12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!pkcs12) {
        throw HttpConfiguracaoException("PKCS#12 ilegível: " + openssl::errosPendentes());
    }
    EVP_PKEY* chave = nullptr;
    X509* certificadoX509 = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    const int ok = PKCS12_parse(pkcs12.get(), certificado.senha.c_str(), &chave, &certificadoX509, &cadeia);
    // The three raw results get owners before `ok` is examined, so each exit below frees them.
    openssl::EvpPkeyPtr chavePtr(chave);
    openssl::X509Ptr certificadoPtr(certificadoX509);
    openssl::PilhaX509Ptr cadeiaPtr(cadeia);
    if (ok != 1) {
        throw HttpConfiguracaoException("PKCS#12 recusado (senha incorreta ou arquivo inválido): " +
                                        openssl::errosPendentes());
    }
    // PKCS12_parse can succeed on a file that lacks a key or a certificate and leave the pointer
    // null; client authentication needs both.
    if (!chavePtr || !certificadoPtr) {
        throw HttpConfiguracaoException("PKCS#12 sem chave privada ou sem certificado.");
    }
}

std::string duracaoMs(std::chrono::milliseconds duracao) {
    return std::to_string(duracao.count()) + " ms";
}

}  // namespace

// The switch has no default, so a compiler can warn when a new enumerator is not handled. `outra`
// and values outside the enumeration reach the last return. The results are literals and need no
// freeing.
const char* nomeFalhaHttp(FalhaHttp falha) noexcept {
    switch (falha) {
        case FalhaHttp::tempoConexao:
            return "tempoConexao";
        case FalhaHttp::tempoEnvio:
            return "tempoEnvio";
        case FalhaHttp::tempoRecebimento:
            return "tempoRecebimento";
        case FalhaHttp::conexao:
            return "conexao";
        case FalhaHttp::tls:
            return "tls";
        case FalhaHttp::status:
            return "status";
        case FalhaHttp::outra:
            break;
    }
    return "outra";
}

// Built like nomeFalhaHttp: a value without a case of its own ends as "outra".
const char* nomeCausaTls(CausaTls causa) noexcept {
    switch (causa) {
        case CausaTls::servidorNaoConfiavel:
            return "servidorNaoConfiavel";
        case CausaTls::servidorForaDaValidade:
            return "servidorForaDaValidade";
        case CausaTls::servidorDeOutroEndereco:
            return "servidorDeOutroEndereco";
        case CausaTls::clienteRecusado:
            return "clienteRecusado";
        case CausaTls::outra:
            break;
    }
    return "outra";
}

// Each known cause adds its explanation to the same opening; `outra` falls through to a neutral
// sentence that blames neither certificate.
std::string mensagemFalhaTls(CausaTls causa, std::string_view comServico) {
    const std::string inicio = "Conexão segura " + std::string(comServico) + " recusada: ";
    switch (causa) {
        case CausaTls::servidorNaoConfiavel:
            return inicio +
                   "o certificado do servidor não foi emitido por uma autoridade certificadora confiável.";
        case CausaTls::servidorForaDaValidade:
            return inicio +
                   "o certificado do servidor está vencido ou ainda não é válido. Confira a data e a hora "
                   "deste computador.";
        case CausaTls::servidorDeOutroEndereco:
            return inicio +
                   "o certificado do servidor foi emitido para outro endereço. Confira o endereço "
                   "configurado.";
        case CausaTls::clienteRecusado:
            return inicio +
                   "o servidor recusou o certificado digital da empresa. Confira se ele está válido e foi "
                   "emitido por uma autoridade certificadora da ICP-Brasil.";
        case CausaTls::outra:
            break;
    }
    return inicio + "não foi possível estabelecer a conexão segura com o servidor.";
}

// Works byte by byte, so a UTF-8 letter of two bytes gives two escapes: "a/ç" becomes
// "a%2F%C3%A7". A "%" is encoded too, as "%25", so a value must be passed raw and encoded just
// once.
std::string codificarParaUrl(std::string_view valor) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string saida;
    for (const char c : valor) {
        // The unsigned value keeps bytes from 0x80 up positive, both for `isalnum` and as an index
        // into `kHex`.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            saida += c;
        } else {
            saida += '%';
            // The high four bits come first: a space is 0x20, which gives "2" and then "0".
            saida += kHex[u >> 4];
            saida += kHex[u & 0x0f];
        }
    }
    return saida;
}

// Owner for the parsed URL used while the host name is extracted.
struct LiberaUrl {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlPtr = std::unique_ptr<CURLU, LiberaUrl>;

// Strings returned by curl_url_get must be released with curl_free, not with `delete`.
struct LiberaTextoCurl {
    void operator()(char* texto) const noexcept { curl_free(texto); }
};
using TextoCurlPtr = std::unique_ptr<char, LiberaTextoCurl>;

// OpenSSL checks the server's name too (libcurl checks it again after the handshake), so that a
// certificate for another host fails the verification with a result that says so.
void verificarNomeNoHandshake(CURL* curl, SSL_CTX* ctx) {
    // The URL text belongs to the curl handle and is not freed here. If it cannot be read or
    // parsed, the function returns without setting a name, and libcurl's own host check remains.
    const char* efetiva = nullptr;
    UrlPtr url(curl_url());
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &efetiva) != CURLE_OK || efetiva == nullptr || !url ||
        curl_url_set(url.get(), CURLUPART_URL, efetiva, 0) != CURLUE_OK) {
        return;
    }
    char* bruto = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &bruto, 0) != CURLUE_OK) {
        return;
    }
    const TextoCurlPtr hospedeiro(bruto);
    std::string nome(hospedeiro.get());
    // libcurl gives an IPv6 host in brackets, which OpenSSL's address parser does not accept:
    // "[::1]" becomes "::1".
    if (nome.size() > 2 && nome.front() == '[' && nome.back() == ']') {
        nome = nome.substr(1, nome.size() - 2);
    }
    X509_VERIFY_PARAM* parametros = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(parametros, nome.c_str()) != 1) {
        ERR_clear_error();  // not an address: a host name
        X509_VERIFY_PARAM_set1_host(parametros, nome.c_str(), nome.size());
    }
}

// State shared by the requests of one client. Handles keep a pointer to this object for the TLS
// callback, so it must stay at one address and outlive them.
struct HttpClient::Estado {
    // Not changed after the constructor, so threads read it without the mutex. It is declared
    // before `ociosos` and therefore destroyed after it, because the handles point into the client
    // certificate held here.
    ConfiguracaoHttp configuracao;
    // Parsed once in the constructor and added to the trust store of each new TLS context.
    std::vector<openssl::X509Ptr> confiaveis;
    std::mutex mutex;
    // Guarded by `mutex`. A handle in use is not in this list, so two requests never share one.
    std::vector<CurlPtr> ociosos;

    CurlPtr obterHandle();
    void devolverHandle(CurlPtr handle);
    CurlPtr novoHandle();

    // Runs after libcurl has loaded the system's roots into the context: adds ours and, when
    // asked, the legacy renegotiation options.
    static CURLcode prepararContextoTls(CURL* curl, void* contexto, void* dados) {
        // libcurl passes the OpenSSL context as an untyped pointer; `dados` is the `this` that
        // novoHandle registered.
        auto* ctx = static_cast<SSL_CTX*>(contexto);
        const auto& estado = *static_cast<const Estado*>(dados);
        verificarNomeNoHandshake(curl, ctx);
        X509_STORE* loja = SSL_CTX_get_cert_store(ctx);
        for (const auto& certificado : estado.confiaveis) {
            // The store takes its own reference to the certificate, so `confiaveis` remains an
            // owner and can serve later contexts as well.
            if (X509_STORE_add_cert(loja, certificado.get()) != 1) {
                ERR_clear_error();  // already present
            }
        }
        if (estado.configuracao.renegociacaoLegada) {
            SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
        }
        return CURLE_OK;
    }
};

namespace {

// Per-request watch of the send and receive time-outs (libcurl has only a connect time-out
// and a total one). Called by libcurl at least once a second, also while nothing moves.
struct ControleTempo {
    // Needed by acompanharTempo to ask whether the connection is ready.
    CURL* curl = nullptr;
    // Number of bytes that must be reported as sent before the wait for the answer begins. Zero
    // ends the sending phase as soon as the connection is ready.
    curl_off_t tamanhoCorpo = 0;
    std::chrono::milliseconds envio{};
    std::chrono::milliseconds recebimento{};
    // Empty until the first callback that finds the connection ready.
    std::optional<Relogio::time_point> inicioEnvio;
    // Empty while the request is still being sent. Afterwards it holds the time of the last sign
    // of life from the server, and `enviar` uses its presence to classify a libcurl time-out.
    std::optional<Relogio::time_point> ultimaAtividade;
    curl_off_t recebidoAnterior = 0;
    // Raised by notarCabecalho and lowered by acompanharTempo, so that header lines count as
    // activity even when the body count has not moved.
    bool cabecalhoRecebido = false;
    // Records which limit stopped the transfer, since libcurl reports just that a callback aborted
    // it.
    std::optional<FalhaHttp> esgotado;
    std::string corpo;
};

// Moves through three phases: connecting, sending, receiving. A non-zero return makes libcurl
// abort. With 30 s to send and 60 s to receive, a connection ready at second 2 fails with
// `tempoEnvio` soon after second 32 if the body is not out; if the body is out at second 5,
// silence until just past second 65 gives `tempoRecebimento`.
int acompanharTempo(void* dados, curl_off_t, curl_off_t recebido, curl_off_t, curl_off_t enviado) {
    auto& controle = *static_cast<ControleTempo*>(dados);
    const auto agora = Relogio::now();
    if (!controle.inicioEnvio) {
        curl_off_t preTransferencia = 0;
        curl_easy_getinfo(controle.curl, CURLINFO_PRETRANSFER_TIME_T, &preTransferencia);
        if (preTransferencia <= 0) {
            return 0;  // still connecting: the connect time-out applies
        }
        controle.inicioEnvio = agora;
    }
    // Runs until the sending phase ends, and that phase is not entered again. A server may answer
    // before it has read the whole body, so received bytes or a header also end it.
    if (!controle.ultimaAtividade) {
        const bool enviou = enviado >= controle.tamanhoCorpo || recebido > 0 || controle.cabecalhoRecebido;
        if (!enviou) {
            if (agora - *controle.inicioEnvio > controle.envio) {
                controle.esgotado = FalhaHttp::tempoEnvio;
                return 1;
            }
            return 0;
        }
        // The silence is counted from the end of the sending phase, so slow sending does not use
        // up the receive limit.
        controle.ultimaAtividade = agora;
    }
    // Each change restarts the receive limit, which therefore measures the longest silence and not
    // the length of the answer.
    if (recebido != controle.recebidoAnterior || controle.cabecalhoRecebido) {
        controle.recebidoAnterior = recebido;
        controle.cabecalhoRecebido = false;
        controle.ultimaAtividade = agora;
    }
    if (agora - *controle.ultimaAtividade > controle.recebimento) {
        controle.esgotado = FalhaHttp::tempoRecebimento;
        return 1;
    }
    return 0;
}

// Called once for each piece of the body, which is appended in order. A count lower than the one
// offered makes libcurl end the transfer with a write error, and classificar reports that as
// `outra`. The size is checked before the append, so a body of exactly the maximum is still
// accepted.
std::size_t guardarCorpo(char* dados, std::size_t tamanho, std::size_t quantidade, void* destino) {
    auto& controle = *static_cast<ControleTempo*>(destino);
    const std::size_t total = tamanho * quantidade;
    if (controle.corpo.size() + total > kTamanhoMaximoResposta) {
        return 0;
    }
    controle.corpo.append(dados, total);
    return total;
}

// Reading position in the request body. `dados` is a view, so the request must live until the
// transfer ends; `enviados` counts bytes handed to libcurl, not bytes the server has confirmed.
struct CorpoEnviado {
    std::string_view dados;
    std::size_t enviados = 0;
};

// Copies as much as fits and moves the position. A body of 100,000 bytes read with a 65,536-byte
// buffer goes out as 65,536 and then 34,464; a further call gives 0, which means the end.
std::size_t lerCorpo(char* destino, std::size_t tamanho, std::size_t quantidade, void* origem) {
    auto& corpo = *static_cast<CorpoEnviado*>(origem);
    const std::size_t n = std::min(tamanho * quantidade, corpo.dados.size() - corpo.enviados);
    std::memcpy(destino, corpo.dados.data() + corpo.enviados, n);
    corpo.enviados += n;
    return n;
}

// Only a rewind before anything was read is allowed.
int recusarRetrocesso(void* origem, curl_off_t posicao, int origemDaBusca) {
    auto& corpo = *static_cast<CorpoEnviado*>(origem);
    // With nothing read yet the position is already at the start, so agreeing changes nothing.
    // Otherwise the failure code makes libcurl give up; the "cannot seek" code would let it look
    // for another way to rewind.
    if (origemDaBusca == SEEK_SET && posicao == 0 && corpo.enviados == 0) {
        return CURL_SEEKFUNC_OK;
    }
    return CURL_SEEKFUNC_FAIL;
}

// Only the arrival matters here, not the text. The full size must be returned, or libcurl treats
// the header as a failed write.
std::size_t notarCabecalho(char*, std::size_t tamanho, std::size_t quantidade, void* destino) {
    static_cast<ControleTempo*>(destino)->cabecalhoRecebido = true;
    return tamanho * quantidade;
}

// Codes that libcurl gives for the TLS set-up or its certificates. causaDaRecusaTls uses the
// result to decide whether a failure has a TLS cause at all.
bool ehFalhaDeHandshake(CURLcode codigo) {
    switch (codigo) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
            return true;
        default:
            return false;
    }
}

// Groups OpenSSL's verification results by what the user can do about them. A successful or
// unlisted result gives no value, and the caller then chooses.
std::optional<CausaTls> causaDaVerificacao(long verificacao) {
    switch (verificacao) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return CausaTls::servidorForaDaValidade;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CausaTls::servidorDeOutroEndereco;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return CausaTls::servidorNaoConfiavel;
        default:
            return std::nullopt;
    }
}

// The alert the server sent, from the packed OpenSSL code libcurl puts in its error text
// ("... error:0A000418:SSL routines::tlsv1 alert unknown ca"): SSL errors at
// SSL_AD_REASON_OFFSET + n stand for a received alert n.
std::optional<int> alertaRecebido(std::string_view texto) {
    for (auto pos = texto.find("error:"); pos != std::string_view::npos;
         pos = texto.find("error:", pos + 1)) {
        // Takes the eight characters after "error:". Shorter or non-hexadecimal text is skipped
        // and the search goes on, so an ordinary "error:" in the message does no harm, and `stoul`
        // below always gets digits it can convert.
        const std::string_view hex = texto.substr(pos + 6, 8);
        if (hex.size() != 8 || !std::all_of(hex.begin(), hex.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c));
            })) {
            continue;
        }
        // For 0A000418 the library part is 20 (ERR_LIB_SSL) and the reason is 0x418 = 1048; less
        // the offset of 1000 that is alert 48, unknown CA.
        const unsigned long codigo = std::stoul(std::string(hex), nullptr, 16);
        const int motivo = ERR_GET_REASON(codigo);
        if (ERR_GET_LIB(codigo) == ERR_LIB_SSL && motivo > SSL_AD_REASON_OFFSET) {
            return motivo - SSL_AD_REASON_OFFSET;
        }
    }
    return std::nullopt;
}

// Alerts that speak of the certificate or of the access it gives. A general handshake failure is
// left out because it may have causes unrelated to our certificate.
bool recusaDoCertificadoCliente(int alerta) {
    switch (alerta) {
        case SSL_AD_BAD_CERTIFICATE:
        case SSL_AD_UNSUPPORTED_CERTIFICATE:
        case SSL_AD_CERTIFICATE_REVOKED:
        case SSL_AD_CERTIFICATE_EXPIRED:
        case SSL_AD_CERTIFICATE_UNKNOWN:
        case SSL_AD_UNKNOWN_CA:
        case SSL_AD_ACCESS_DENIED:
        case SSL_AD_CERTIFICATE_REQUIRED:
            return true;
        default:
            return false;
    }
}

// Why the handshake failed, when it did: the verification result of the server's certificate
// (CURLINFO_SSL_VERIFYRESULT), libcurl's own host name check, or an alert of the server
// refusing our certificate. That alert may come on the first read under TLS 1.3, where the
// client's part of the handshake has already ended.
std::optional<CausaTls> causaDaRecusaTls(CURLcode codigo, long verificacao, std::string_view texto) {
    // This code is settled first, since the verification result is the most precise evidence: an
    // expired server certificate gives `servidorForaDaValidade` whatever the error text says.
    if (codigo == CURLE_PEER_FAILED_VERIFICATION) {
        if (const auto causa = causaDaVerificacao(verificacao)) {
            return causa;
        }
        // With the server's certificate verified (OK, or the "unspecified" value libcurl starts
        // from), libcurl reports here the server's alert that our certificate expired.
        const bool servidorVerificado = verificacao == X509_V_OK || verificacao == X509_V_ERR_UNSPECIFIED;
        return servidorVerificado ? CausaTls::clienteRecusado : CausaTls::servidorNaoConfiavel;
    }
    // An alert counts when it refuses a certificate and the transfer failed in the handshake or
    // while sending or receiving. A plain read error without such an alert gives no value here and
    // is later classified as a connection failure.
    const auto alerta = alertaRecebido(texto);
    const bool duranteALeitura = codigo == CURLE_RECV_ERROR || codigo == CURLE_SEND_ERROR;
    if (alerta && recusaDoCertificadoCliente(*alerta) && (duranteALeitura || ehFalhaDeHandshake(codigo))) {
        return CausaTls::clienteRecusado;
    }
    if (ehFalhaDeHandshake(codigo)) {
        return causaDaVerificacao(verificacao).value_or(CausaTls::outra);
    }
    return std::nullopt;
}

// Reached after time-outs and TLS refusals have been sorted out. The codes for a failed rewind or
// body read belong to the connection group because recusarRetrocesso ends a transfer that way when
// libcurl wants to send the body again.
FalhaHttp classificar(CURLcode codigo) {
    switch (codigo) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_FAIL_REWIND:
        case CURLE_READ_ERROR:
            return FalhaHttp::conexao;
        default:  // a refused handshake is told apart before, with its cause
            return FalhaHttp::outra;
    }
}

}  // namespace

// Sets the options that stay the same for the life of a handle; `enviar` sets those that depend on
// the request, including the data pointers of the callbacks registered here.
CurlPtr HttpClient::Estado::novoHandle() {
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        throw HttpException(FalhaHttp::outra, "curl_easy_init falhou");
    }
    CURL* h = curl.get();
    // Keeps libcurl from using signals for its time-outs, which would not work with several
    // threads sending.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, configuracao.somenteHttps ? "https" : "https,http");
    // A redirect is not followed, so the body and the client certificate do not go on to another
    // address; `enviar` reports a 3xx answer as a status failure.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cached store would be shared between connections and skip our additions.
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Estado::prepararContextoTls);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(configuracao.tempos.conexao.count()));
    if (configuracao.certificadoCliente) {
        const auto bytes = configuracao.certificadoCliente->pkcs12.bytes();
        // With CURL_BLOB_NOCOPY libcurl keeps just the pointer, so the certificate bytes must stay
        // in place while the handle lives. The cast is needed because the blob's field is not
        // const.
        curl_blob blob{const_cast<std::uint8_t*>(bytes.data()), bytes.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, configuracao.certificadoCliente->senha.c_str());
    }
    // Progress reporting is off by default; without this line acompanharTempo would not run and
    // the send and receive limits would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, acompanharTempo);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, guardarCorpo);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, notarCabecalho);
    return curl;
}

// Takes the handle returned last, whose connection is the most likely to be still open. The lock
// covers just the list, so creating a new handle does not hold up other threads.
CurlPtr HttpClient::Estado::obterHandle() {
    {
        std::lock_guard trava(mutex);
        if (!ociosos.empty()) {
            CurlPtr handle = std::move(ociosos.back());
            ociosos.pop_back();
            return handle;
        }
    }
    return novoHandle();
}

// Beyond the limit of idle handles the handle is not stored, and its owner closes it together with
// its connections.
void HttpClient::Estado::devolverHandle(CurlPtr handle) {
    std::lock_guard trava(mutex);
    if (ociosos.size() < kHandlesOciosos) {
        ociosos.push_back(std::move(handle));
    }
}

void exigirHttps(std::string_view url) {
    constexpr std::string_view kEsquema = "https://";
    const bool https = url.size() > kEsquema.size() &&
                       std::equal(kEsquema.begin(), kEsquema.end(), url.begin(), [](char a, char b) {
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
    if (!https) {
        throw NetworkException(
            "O endereço \"" + std::string(url) +
                "\" não usa HTTPS. O Quenora só se comunica com o Sistema Nacional NFS-e e com a "
                "consulta de CNPJ por conexão segura: corrija o endereço configurado.",
            {.detail = std::string(url)});
    }
}

// The checks use the parameter before it is moved into the state, and an exception from any of
// them means that no client comes into being.
HttpClient::HttpClient(ConfiguracaoHttp configuracao) : _estado(std::make_unique<Estado>()) {
    if (configuracao.somenteHttps) {
        exigirHttps(configuracao.urlBase);
    }
    iniciarCurl();
    carregarProvedoresOpenSsl();
    _estado->confiaveis = lerCertificadosPem(configuracao.pemsConfiaveis);
    if (configuracao.certificadoCliente) {
        validarCertificadoCliente(*configuracao.certificadoCliente);
    }
    _estado->configuracao = std::move(configuracao);
}

HttpClient::~HttpClient() = default;

// The reference points into the client's state and is valid as long as the client exists.
const std::string& HttpClient::urlBase() const noexcept {
    return _estado->configuracao.urlBase;
}

const TemposHttp& HttpClient::tempos() const noexcept {
    return _estado->configuracao.tempos;
}

// Runs one request on a handle that no other thread holds. The request must stay unchanged until
// the call returns, because its body is read in place during the transfer. Although the method is
// const, it changes the list of idle handles, which has its own lock.
RespostaHttp HttpClient::enviar(const RequisicaoHttp& requisicao) const {
    const ConfiguracaoHttp& configuracao = _estado->configuracao;
    CurlPtr curl = _estado->obterHandle();
    CURL* h = curl.get();

    // The two parts are joined without a separator, so one of them must bring the slash. Values
    // inside `caminho` must already be encoded, for instance by codificarParaUrl.
    const std::string url = configuracao.urlBase + requisicao.caminho;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const bool comCorpo =
        requisicao.metodo == "POST" || requisicao.metodo == "PUT" || requisicao.metodo == "DELETE";
    CorpoEnviado corpo{requisicao.corpo};
    if (comCorpo) {
        // Read through a callback that cannot be rewound: libcurl then never re-sends a body
        // on its own after a kept connection drops (the server may have acted on it).
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, lerCorpo);
        curl_easy_setopt(h, CURLOPT_READDATA, &corpo);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, recusarRetrocesso);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &corpo);
        // Giving the size in advance lets libcurl announce the length instead of sending the body
        // in chunks.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requisicao.corpo.size()));
        // PUT and DELETE use the POST machinery for the body and replace just the verb; null
        // restores the normal verb for POST.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST,
                         requisicao.metodo == "POST" ? nullptr : requisicao.metodo.c_str());
    } else if (requisicao.metodo == "GET") {
        // A reused handle may still be set up for POST, and this puts it back to a request without
        // a body.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        // Nothing was sent, so the handle goes back to the list; leaving by the exception alone
        // would close it and its connection.
        _estado->devolverHandle(std::move(curl));
        throw HttpException(FalhaHttp::outra, "Método HTTP não suportado: " + requisicao.metodo);
    }

    SlistPtr cabecalhos;
    auto acrescentar = [&cabecalhos](const std::string& linha) {
        // If the append fails, the old list is untouched and `cabecalhos` still frees it.
        curl_slist* nova = curl_slist_append(cabecalhos.get(), linha.c_str());
        if (nova == nullptr) {
            throw std::bad_alloc();
        }
        // The append normally returns the same head the owner already holds. Without the release,
        // `reset` would free the list it is about to keep.
        cabecalhos.release();
        cabecalhos.reset(nova);
    };
    // A default header is left out when the request has one of the same name in any case: with a
    // default "Accept" and a request "accept", just the second is sent. The request's own headers
    // all go out, even when a name repeats.
    for (const auto& padrao : configuracao.cabecalhos) {
        // A named pair, not a structured binding: clang 14 cannot capture those in a lambda.
        const bool substituido =
            std::any_of(requisicao.cabecalhos.begin(), requisicao.cabecalhos.end(),
                        [&](const auto& outro) { return mesmoNome(outro.first, padrao.first); });
        if (!substituido) {
            acrescentar(padrao.first + ": " + padrao.second);
        }
    }
    for (const auto& [nome, valor] : requisicao.cabecalhos) {
        acrescentar(nome + ": " + valor);
    }
    acrescentar("Expect:");  // no 100-continue round trip
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());

    ControleTempo controle;
    controle.curl = h;
    controle.tamanhoCorpo =
        requisicao.metodo == "POST" ? static_cast<curl_off_t>(requisicao.corpo.size()) : 0;
    controle.envio = requisicao.tempoEnvio.value_or(configuracao.tempos.envio);
    controle.recebimento = requisicao.tempoRecebimento.value_or(configuracao.tempos.recebimento);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &controle);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &controle);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &controle);
    // Safety net above the per-phase watch.
    const auto total = configuracao.tempos.conexao + controle.envio + controle.recebimento;
    // With the default times this is 30 + 30 + 60 = 120 s for the whole request. It also stops an
    // answer that keeps arriving slowly and so never reaches the silence limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));

    // Starts empty so that the first character tells later whether libcurl wrote a message.
    char erro[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);

    const CURLcode codigo = curl_easy_perform(h);

    // The error buffer, the header list and the body reader exist just for this call, so the
    // handle must let go of them before it is kept for another request.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);

    RespostaHttp resposta;
    if (codigo == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta.status);
        const char* tipo = nullptr;
        // The text belongs to the handle, so it is copied into the answer before the handle goes
        // back. An answer without this header leaves `contentType` empty.
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &tipo) == CURLE_OK && tipo != nullptr) {
            resposta.contentType = tipo;
        }
    }
    // Stays 0 when the connection, including its TLS handshake, was never completed.
    curl_off_t conectado = 0;
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &conectado);
    long verificacao = X509_V_OK;
    curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verificacao);
    // Whatever is needed from the handle must have been read by now: from here on another thread
    // may take it. It goes back after failed transfers too.
    _estado->devolverHandle(std::move(curl));

    if (codigo == CURLE_OK) {
        resposta.corpo = std::move(controle.corpo);
        // A completed transfer with another status is still a failure for the caller, but the
        // exception carries the whole answer, body included.
        if (resposta.status < 200 || resposta.status > 299) {
            const std::string mensagem = "HTTP " + std::to_string(resposta.status);
            throw HttpException(FalhaHttp::status, mensagem, std::move(resposta));
        }
        return resposta;
    }

    // The watch's own verdict comes first, because the code libcurl gives for an aborted callback
    // would otherwise end up as `outra`.
    if (controle.esgotado == FalhaHttp::tempoEnvio) {
        throw HttpException(FalhaHttp::tempoEnvio, "Tempo de envio esgotado: requisição não enviada em " +
                                                       duracaoMs(controle.envio));
    }
    if (controle.esgotado == FalhaHttp::tempoRecebimento) {
        throw HttpException(
            FalhaHttp::tempoRecebimento,
            "Tempo de recebimento esgotado: nenhuma resposta em " + duracaoMs(controle.recebimento));
    }
    // libcurl's detailed text is preferred because it can hold the OpenSSL code that
    // alertaRecebido searches for; the general description of the error does not.
    std::string mensagem = erro[0] != '\0' ? std::string(erro) : std::string(curl_easy_strerror(codigo));
    // These codes arise when libcurl wanted to send the body again and the rewind was refused. The
    // caller learns that the request may have reached the server and was not repeated.
    if (codigo == CURLE_SEND_FAIL_REWIND || codigo == CURLE_READ_ERROR) {
        mensagem =
            "Conexão encerrada depois do envio da requisição, sem resposta; a requisição não foi repetida (" +
            mensagem + ")";
    }
    if (codigo == CURLE_OPERATION_TIMEDOUT) {
        // A time-out from libcurl is placed by how far the request got: no completed connection,
        // then the receiving phase if it had begun, otherwise the sending phase.
        const FalhaHttp tipo = conectado <= 0             ? FalhaHttp::tempoConexao
                               : controle.ultimaAtividade ? FalhaHttp::tempoRecebimento
                                                          : FalhaHttp::tempoEnvio;
        throw HttpException(tipo, mensagem);
    }
    // Must come before classificar, which would report a refusal read after the handshake as an
    // ordinary connection failure.
    if (const auto causa = causaDaRecusaTls(codigo, verificacao, mensagem)) {
        throw HttpException(*causa, mensagem);
    }
    throw HttpException(classificar(codigo), mensagem);
}

}  // namespace quenora
