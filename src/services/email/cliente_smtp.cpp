/*
 * Sends one message as a single blocking libcurl SMTP transfer and turns whatever goes wrong into
 * an SmtpException. The sending method starts from a new handle each time, sets connection, TLS,
 * time limits, envelope, headers and MIME parts in turn, then performs the transfer. Setup errors
 * stop it before anything goes out; transfer errors are classified from the curl code, the last
 * SMTP reply and curl's error text. The handle only borrows the lists, the MIME tree, the extra
 * certificates, the progress state and the error buffer, so these locals must stay alive until the
 * transfer returns.
 */
#include "services/email/cliente_smtp.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/configuracoes.h"
#include "services/certificados/openssl_raii.h"

namespace quenora {

namespace {

// These deleters let unique_ptr free libcurl's objects on every way out of enviar, including an
// exception thrown by exigir halfway through the setup.
struct LiberaCurl {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct LiberaMime {
    void operator()(curl_mime* m) const noexcept { curl_mime_free(m); }
};
struct LiberaLista {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, LiberaCurl>;
using MimePtr = std::unique_ptr<curl_mime, LiberaMime>;
using ListaPtr = std::unique_ptr<curl_slist, LiberaLista>;

// curl copies the text, so temporaries may be passed. On failure it returns null and leaves the
// old list untouched and still owned by `lista`. On success it returns the head, which is the same
// pointer as before once the list has an entry; without the release, reset would free the list it
// has just stored.
void acrescentar(ListaPtr& lista, const std::string& linha) {
    curl_slist* nova = curl_slist_append(lista.get(), linha.c_str());
    if (nova == nullptr) {
        throw std::bad_alloc();
    }
    (void)lista.release();
    lista.reset(nova);
}

// The extra trusted CA certificates (the test PKI), added to the system's roots.
std::vector<openssl::X509Ptr> lerCasExtras() {
    std::vector<openssl::X509Ptr> certificados;
    const auto arquivo = configuracoes::arquivoCaExtra();
    if (!arquivo) {
        return certificados;
    }
    // A file that cannot be opened gives a null BIO, which skips the loop and yields an empty
    // list.
    openssl::BioPtr bio(BIO_new_file(arquivo->string().c_str(), "r"));
    while (bio) {
        openssl::X509Ptr x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        // Null marks the end of the file or a block that cannot be read; the certificates before
        // it are kept.
        if (!x) {
            break;
        }
        certificados.push_back(std::move(x));
    }
    // Running off the end of the PEM file leaves an error in OpenSSL's per-thread queue, where a
    // later TLS call could take it for its own.
    ERR_clear_error();
    return certificados;
}

// libcurl calls this with the SSL_CTX of the connection it is setting up. The store takes its own
// reference to each certificate, so the vector in enviar keeps ownership of its copies.
CURLcode prepararTls(CURL*, void* contexto, void* dados) {
    X509_STORE* loja = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(contexto));
    for (const auto& certificado : *static_cast<const std::vector<openssl::X509Ptr>*>(dados)) {
        // A certificate the store does not take is passed over and its error cleared; the others
        // are still added.
        if (X509_STORE_add_cert(loja, certificado.get()) != 1) {
            ERR_clear_error();
        }
    }
    return CURLE_OK;
}

// Carries the caller's callback through curl's void pointer. It holds an address, not a copy,
// which is enough because enviar blocks until the transfer ends.
struct EstadoProgresso {
    const ClienteSmtp::Progresso* progresso = nullptr;
};

int aoProgredir(void* dados, curl_off_t, curl_off_t, curl_off_t total, curl_off_t enviado) {
    const auto* estado = static_cast<EstadoProgresso*>(dados);
    // The total stays 0 until curl knows the upload size, so the test also prevents a division by
    // zero. With 250 of 1000 bytes sent the callback receives 0.25.
    if (estado->progresso && *estado->progresso && total > 0) {
        (*estado->progresso)(static_cast<double>(enviado) / static_cast<double>(total));
    }
    // Any other value would make curl abort the transfer.
    return 0;
}

// Carries no SMTP code, so definitiva() is false for these failures.
void exigir(CURLcode codigo) {
    if (codigo != CURLE_OK) {
        throw SmtpException(FalhaSmtp::outra, std::string("Falha ao preparar o envio do e-mail: ") +
                                                  curl_easy_strerror(codigo) + ".");
    }
}

// libcurl reports a refused MAIL FROM or RCPT TO as the same send error; its error text says
// which command the server refused.
SmtpException traduzir(CURLcode codigo, long resposta, const std::string& detalhe) {
    // The last reply code from the server, or 0 when none arrived.
    const int smtp = static_cast<int>(resposta);
    switch (codigo) {
        case CURLE_LOGIN_DENIED:
            return {FalhaSmtp::autenticacao,
                    "O servidor de e-mail recusou o usuário ou a senha (autenticação falhou).", smtp};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return {
                FalhaSmtp::conexao,
                "Não foi possível conectar ao servidor de e-mail. Confira o servidor, a porta e a internet.",
                smtp};
        case CURLE_OPERATION_TIMEDOUT:
            return {FalhaSmtp::tempoEsgotado,
                    "O servidor de e-mail não respondeu a tempo (tempo limite esgotado).", smtp};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return {
                FalhaSmtp::certificado,
                "O certificado do servidor de e-mail não é confiável ou não corresponde ao nome do servidor.",
                smtp};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
            return {FalhaSmtp::certificado,
                    "Não foi possível estabelecer a conexão segura com o servidor de e-mail. Confira a "
                    "segurança (STARTTLS ou TLS) e a porta.",
                    smtp};
        default:
            break;
    }
    // 530: the server wants a login first (no user set, or it offered no way to log in).
    if (detalhe.rfind("MAIL failed", 0) == 0 && smtp == 530) {
        return {FalhaSmtp::autenticacao,
                "O servidor de e-mail exige autenticação: informe o usuário e a senha.", smtp};
    }
    if (detalhe.rfind("MAIL failed", 0) == 0) {
        return {FalhaSmtp::remetenteRecusado,
                "O servidor de e-mail recusou o remetente (código " + std::to_string(smtp) + ").", smtp};
    }
    if (detalhe.rfind("RCPT failed", 0) == 0) {
        return {FalhaSmtp::destinatarioRecusado,
                "O servidor de e-mail recusou o destinatário (código " + std::to_string(smtp) + ").", smtp};
    }
    // Reached only when neither sender nor recipient was refused. Both 4xx and 5xx land here;
    // definitiva() tells them apart.
    if (codigo == CURLE_WEIRD_SERVER_REPLY && smtp >= 400) {
        return {FalhaSmtp::mensagemRecusada,
                "O servidor de e-mail recusou a mensagem (código " + std::to_string(smtp) + ").", smtp};
    }
    if (codigo == CURLE_SEND_ERROR || codigo == CURLE_RECV_ERROR || codigo == CURLE_GOT_NOTHING ||
        codigo == CURLE_PARTIAL_FILE) {
        return {FalhaSmtp::conexao, "A conexão com o servidor de e-mail caiu durante o envio.", smtp};
    }
    // The error buffer may be empty, in which case curl's generic text for the code is used.
    return {FalhaSmtp::outra,
            "Falha no envio do e-mail: " +
                (detalhe.empty() ? std::string(curl_easy_strerror(codigo)) : detalhe) + ".",
            smtp};
}

// Only implicit TLS changes the scheme. STARTTLS and no security share the plain one and differ
// through CURLOPT_USE_SSL in enviar.
std::string url(const ServidorSmtp& s) {
    return std::string(s.seguranca == SegurancaSmtp::tls ? "smtps://" : "smtp://") + s.servidor + ":" +
           std::to_string(s.porta);
}

}  // namespace

// Needs both the kind and the code: a recipient refused with 550 is final, with 450 it is not. A
// failed login is never final, whatever its code.
bool SmtpException::definitiva() const noexcept {
    const bool recusa = _falha == FalhaSmtp::remetenteRecusado || _falha == FalhaSmtp::destinatarioRecusado ||
                        _falha == FalhaSmtp::mensagemRecusada;
    return recusa && _codigoSmtp >= 500;
}

ClienteSmtp::ClienteSmtp(ServidorSmtp servidor) : _servidor(std::move(servidor)) {}

std::chrono::seconds ClienteSmtp::tempoLimitePadrao() {
    const char* valor = std::getenv("QUENORA_SMTP_TEMPO_LIMITE");
    if (valor != nullptr && *valor != '\0') {
        // Reads the leading digits, so "45s" gives 45; "abc" gives 0 and, like a negative number,
        // falls back to 30.
        const long segundos = std::strtol(valor, nullptr, 10);
        if (segundos > 0) {
            return std::chrono::seconds{segundos};
        }
    }
    return std::chrono::seconds{30};
}

void ClienteSmtp::enviar(const MensagemEmail& m, const Progresso& progresso) const {
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        throw SmtpException(FalhaSmtp::outra, "Falha ao preparar o envio do e-mail.");
    }
    CURL* h = curl.get();
    const std::string endereco = url(_servidor);
    exigir(curl_easy_setopt(h, CURLOPT_URL, endereco.c_str()));
    // Keeps curl from using signals for its time-outs, which is unsuitable in a multithreaded
    // process.
    exigir(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // CURLUSESSL_ALL makes the send fail when the server offers no STARTTLS, instead of going on
    // unencrypted.
    exigir(curl_easy_setopt(
        h, CURLOPT_USE_SSL,
        static_cast<long>(_servidor.seguranca == SegurancaSmtp::nenhuma ? CURLUSESSL_NONE : CURLUSESSL_ALL)));
    const auto casExtras = lerCasExtras();
    exigir(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, prepararTls));
    exigir(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &casExtras));
    // Without a user no credentials are set and curl attempts no login.
    if (_servidor.usuario && !_servidor.usuario->empty()) {
        exigir(curl_easy_setopt(h, CURLOPT_USERNAME, _servidor.usuario->c_str()));
        exigir(curl_easy_setopt(h, CURLOPT_PASSWORD, _servidor.senha ? _servidor.senha->c_str() : ""));
    }
    const long limite = static_cast<long>(_servidor.tempoLimite.count());
    exigir(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limite));
    // A silent server: less than one byte a second for the whole limit.
    exigir(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    exigir(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limite));
    // Bounds the wait for each reply to a command. Every time limit here surfaces as
    // CURLE_OPERATION_TIMEDOUT, hence tempoEsgotado.
    exigir(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, limite));
    // No attempt outlives this, so the outbox can hold a row for one attempt safely.
    exigir(curl_easy_setopt(h, CURLOPT_TIMEOUT, 3 * limite));

    const std::string remetente = "<" + m.remetenteEmail + ">";
    exigir(curl_easy_setopt(h, CURLOPT_MAIL_FROM, remetente.c_str()));
    ListaPtr destinatarios;
    for (const auto& para : m.para) {
        // Each entry becomes its own RCPT TO. By default curl gives up the whole send when one of
        // them is refused.
        acrescentar(destinatarios, "<" + para + ">");
    }
    exigir(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, destinatarios.get()));

    ListaPtr cabecalhos;
    acrescentar(cabecalhos, "Date: " + email::dataRfc5322(m.data));
    acrescentar(cabecalhos, "From: " + email::enderecoComNome(m.remetenteNome, m.remetenteEmail));
    std::string para;
    for (const auto& d : m.para) {
        // The separator goes in only once there is text: two recipients a and b give "a, b".
        para += (para.empty() ? "" : ", ") + d;
    }
    acrescentar(cabecalhos, "To: " + para);
    if (m.responderPara && !m.responderPara->empty()) {
        acrescentar(cabecalhos, "Reply-To: " + *m.responderPara);
    }
    acrescentar(cabecalhos, "Subject: " + email::codificarCabecalho(m.assunto));
    acrescentar(cabecalhos, "Message-ID: " + m.messageId);
    // curl itself adds the MIME headers for the multipart body, so they are not in this list.
    exigir(curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get()));

    MimePtr mime(curl_mime_init(h));
    curl_mimepart* texto = curl_mime_addpart(mime.get());
    exigir(curl_mime_data(texto, m.corpo.data(), m.corpo.size()));
    exigir(curl_mime_type(texto, "text/plain; charset=UTF-8"));
    exigir(curl_mime_encoder(texto, "quoted-printable"));
    for (const auto& anexo : m.anexos) {
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        // The explicit size keeps binary content with zero bytes, such as a PDF, whole.
        exigir(curl_mime_data(parte, anexo.conteudo.data(), anexo.conteudo.size()));
        exigir(curl_mime_type(parte, anexo.tipoMime.c_str()));
        exigir(curl_mime_filename(parte, anexo.nomeArquivo.c_str()));
        exigir(curl_mime_encoder(parte, "base64"));
    }
    exigir(curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get()));

    EstadoProgresso estado{&progresso};
    exigir(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, aoProgredir));
    exigir(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &estado));
    // curl leaves progress reporting off by default; without this the callback would not run.
    exigir(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    // Must outlive the transfer. traduzir depends on this text to tell a refused sender from a
    // refused recipient.
    char erro[CURL_ERROR_SIZE] = {};
    exigir(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro));

    const CURLcode resultado = curl_easy_perform(h);
    if (resultado != CURLE_OK) {
        long resposta = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resposta);
        throw traduzir(resultado, resposta, erro);
    }
}

}  // namespace quenora
