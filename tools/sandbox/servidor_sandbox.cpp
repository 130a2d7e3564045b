/*
 * Runs three HTTP servers over one shared Estado: the API with client certificates, the CNPJ
 * lookup over TLS and a plain control port. An API or lookup request is first recorded, then may
 * meet a programmed fault, then reaches its handler, whose answer the fault may still alter.
 * Issuing and cancelling decode the signed XML, check layout and signature, and do their business
 * checks and writes inside one repository lock. Refusals travel as thrown Rejeicao values, turned
 * into the API's error body at the end of the handler; other exceptions become a 500. The control
 * port changes the clock, the faults and the municipal rules while the other servers are running,
 * which is why that state is atomic or behind a mutex.
 */
#include "servidor_sandbox.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "adn_sandbox.h"
#include "assinador_sandbox.h"
#include "cadastro_empresas.h"
#include "core/formatters/data_formatter.h"
#include "documentos_nfse.h"
#include "layout_dps.h"
#include "platform/relogio.h"
#include "repositorio_sandbox.h"
#include "services/certificados/openssl_raii.h"
#include "services/certificados/xml_signer.h"
#include "services/sefin/gzip_base64.h"

namespace quenora::sandbox {

using nlohmann::json;

namespace {

constexpr const char* kVersaoAplicativo = "SefinSandbox_1.0.0";
// How long a "travar" fault holds a request when it brings no duration of its own.
constexpr std::chrono::minutes kTravarPadrao{10};
constexpr std::size_t kRequisicoesGuardadas = 50;
// The API's description for any document its schema refuses; the validator's message is the complement.
constexpr const char* kFalhaEsquema = "Falha no esquema XML do DF-e.";

// The sandbox's own error: answered as 400 with erros [{Codigo, Descricao, Complemento}].
struct Rejeicao {
    std::string codigo;
    std::string descricao;
    std::string complemento;
    // Most refusals keep this default; the lookups pass 404, and a programmed fault can bring its
    // own status.
    int status = 400;
};

// The error in the shape the API publishes for the route: the issue route answers a list
// "erros", the lookups and the event routes one object "erro"; member names in lower case, or
// capitalised as some peers report them.
json corpoErros(const Rejeicao& r, bool lista, bool capitalizado) {
    // Raises the first letter and leaves the rest: "codigo" becomes "Codigo". The cast to unsigned
    // char is required because toupper is undefined for negative char values.
    auto nome = [capitalizado](std::string texto) {
        if (capitalizado) {
            texto[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(texto[0])));
        }
        return texto;
    };
    const json erro{{nome("codigo"), r.codigo},
                    {nome("descricao"), r.descricao},
                    {nome("complemento"), r.complemento},
                    {nome("mensagem"), r.descricao}};
    // Only the members inside the error follow the capitalised style; "erros", "erro" and
    // versaoAplicativo keep their spelling in both.
    json corpo = lista ? json{{"erros", json::array({erro})}} : json{{"erro", erro}};
    corpo["versaoAplicativo"] = kVersaoAplicativo;
    return corpo;
}

// The server's clock: the system's, moved by a configurable offset.
class RelogioSandbox final : public Relogio {
  public:
    explicit RelogioSandbox(std::chrono::seconds desvio) : _desvio(desvio.count()) {}
    // With an offset of -60 and the system at 12:00:00 this gives 11:59:00. The offset is read on
    // each call, so a change through the control port reaches the next reading without a restart.
    std::chrono::sys_seconds agora() const override {
        return Relogio::sistema()->agora() + std::chrono::seconds(_desvio.load());
    }
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds instante) const override {
        return Relogio::sistema()->offsetLocal(instante);
    }
    void definirDesvio(std::chrono::seconds desvio) { _desvio = desvio.count(); }
    std::chrono::seconds desvio() const { return std::chrono::seconds(_desvio.load()); }

  private:
    // Handler threads read it while the control thread writes it, hence the atomic; it holds plain
    // seconds because that is what the constructor and definirDesvio store.
    std::atomic<long long> _desvio;
};

struct Municipio {
    std::string nome;
    std::string uf;
};

// Reads a JSON object of code to "name / state". A missing file, invalid JSON or a value that is
// not a string throws, which stops the start.
std::map<std::string, Municipio> lerMunicipios(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo);
    if (!entrada) {
        throw std::runtime_error("tabela de municípios não encontrada: " + arquivo.string());
    }
    std::map<std::string, Municipio> municipios;
    const json tabela = json::parse(entrada);
    for (const auto& [codigo, texto] : tabela.items()) {
        const std::string valor = texto.get<std::string>();
        // Searches from the end, so a name that itself contains " / " keeps it. For "Blumenau /
        // SC" the position is 8: the first 8 characters are the name, and what follows the
        // 3-character separator, from 11 on, is "SC". Without a separator the state stays empty.
        const auto barra = valor.rfind(" / ");
        municipios[codigo] = barra == std::string::npos
                                 ? Municipio{valor, ""}
                                 : Municipio{valor.substr(0, barra), valor.substr(barra + 3)};
    }
    return municipios;
}

std::map<std::string, std::string> lerTributacaoNacional(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo);
    if (!entrada) {
        throw std::runtime_error("tabela cTribNac não encontrada: " + arquivo.string());
    }
    std::map<std::string, std::string> tabela;
    const json itens = json::parse(entrada);
    for (const auto& item : itens) {
        // at() throws when a member is missing, so an incomplete table stops the start; for a
        // repeated code the last description wins.
        tabela[item.at("codigo").get<std::string>()] = item.at("descricao").get<std::string>();
    }
    return tabela;
}

// The socket is reached through the TLS session, so a plain HTTP request gives -1, and the two
// functions below then do nothing.
int descritor(const httplib::Request& req) {
    return req.ssl != nullptr ? SSL_get_fd(req.ssl) : -1;
}

// Closes the connection (FIN) without an answer.
void soltarConexao(const httplib::Request& req) {
    // Uses shutdown and not close: the descriptor still belongs to the HTTP server, which closes
    // it later. Closing it here would free the number for another connection, and the server's own
    // close would then hit that one.
    const int fd = descritor(req);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Aborts the connection (RST): with linger 0, the socket's last descriptor is replaced by
// /dev/null, which closes the socket at once; the server later closes /dev/null instead.
void resetarConexao(const httplib::Request& req) {
    const int fd = descritor(req);
    if (fd < 0) {
        return;
    }
    const linger semEspera{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &semEspera, sizeof semEspera);
    // Opened before the swap so that, if it fails, the connection is left as it was. dup2 keeps
    // the descriptor number occupied, so the server's later close cannot fall on a connection that
    // reused it.
    const int nulo = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nulo >= 0) {
        ::dup2(nulo, fd);
        ::close(nulo);
    }
}

// Subject and serial of the client's certificate for the request log, or JSON null when there is
// no TLS or no certificate was presented.
json certificadoDoCliente(const httplib::Request& req) {
    if (req.ssl == nullptr) {
        return nullptr;
    }
    // The get0 call lends the certificate without raising its reference count, so it must not be
    // freed here.
    X509* certificado = SSL_get0_peer_certificate(req.ssl);
    if (certificado == nullptr) {
        return nullptr;
    }
    char assunto[512] = {};
    X509_NAME_oneline(X509_get_subject_name(certificado), assunto, sizeof assunto);
    openssl::BioPtr bio(BIO_new(BIO_s_mem()));
    i2a_ASN1_INTEGER(bio.get(), X509_get0_serialNumber(certificado));
    char* dados = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero, so the length is
    // needed and the text has to be copied before the BIO is released.
    const long tamanho = BIO_get_mem_data(bio.get(), &dados);
    return json{{"assunto", assunto}, {"serial", std::string(dados, static_cast<std::size_t>(tamanho))}};
}

// A subject without a common name leaves the zeroed buffer untouched and gives an empty string; a
// name longer than 255 bytes is cut.
std::string commonName(X509* certificado) {
    char cn[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificado), NID_commonName, cn, sizeof cn);
    return cn;
}

}  // namespace

struct ServidorSandbox::Estado {
    // Filled by the constructor of ServidorSandbox and read by the handlers; settings that can
    // change at run time, such as the clock offset and the municipal list, are copied out of it in
    // iniciar.
    ConfiguracaoSandbox configuracao;
    std::unique_ptr<httplib::SSLServer> api;
    std::unique_ptr<httplib::SSLServer> cnpj;
    std::unique_ptr<httplib::Server> controle;
    std::vector<std::thread> threads;
    int porta = 0;
    int portaCnpj = 0;
    int portaControle = 0;

    // Shared by the API, CNPJ and control threads: comFalhas takes faults out while the control
    // routes program, list and clear them.
    InjetorFalhas falhas;
    std::unique_ptr<RepositorioSandbox> repositorio;
    std::unique_ptr<AssinadorSandbox> assinador;
    std::shared_ptr<RelogioSandbox> relogio;
    std::map<std::string, Municipio> municipios;
    std::map<std::string, std::string> tributacaoNacional;

    // Guards the set below, which the control port replaces while emitir reads it.
    std::mutex mutexIm;
    std::set<std::string> municipiosExigemIm;

    std::mutex mutexRequisicoes;
    std::deque<json> requisicoes;

    // A Mersenne Twister changes its state on every draw, so two issues running together must not
    // use it at the same time.
    std::mutex mutexAleatorio;
    std::mt19937 aleatorio{std::random_device{}()};

    // Lets parar cut short the waits in esperar; without it, a hanging request would keep its
    // worker thread busy until its delay ran out.
    std::mutex mutexParada;
    std::condition_variable cvParada;
    bool parando = false;

    std::unique_ptr<DistribuicaoAdn> adn;  // the national data environment's distribution

    // --- common steps ---
    void registrar(const std::string& rota, const httplib::Request& req);
    void esperar(std::chrono::milliseconds duracao);
    bool aplicarAntes(const Falha& falha, const httplib::Request& req, httplib::Response& res);
    void aplicarDepois(const Falha& falha, const httplib::Request& req, httplib::Response& res);
    void comFalhas(const std::string& rota, const httplib::Request& req, httplib::Response& res,
                   const std::function<void()>& atender);
    std::string agoraIso() const;
    void responder(httplib::Response& res, int status, const json& corpo) const;
    void rejeitar(httplib::Response& res, const Rejeicao& r, const std::string& rota) const;
    // Read by rejeitar on the handler threads and switched by PUT /formato-erros on the control
    // port.
    std::atomic<bool> errosCapitalizados{false};
    std::string documentoDoCorpo(const httplib::Request& req, const char* membro) const;
    void verificarAssinatura(const std::string& xml, const std::string& documentoEsperado) const;

    // --- routes ---
    void emitir(const httplib::Request& req, httplib::Response& res);
    // A subst group names an authorised NFS-e of the same issuer and environment, not cancelled
    // and not substituted before.
    void verificarSubstituicao(const DpsRecebida& dps, const std::optional<DocumentoEmitido>& original) const;
    void consultarDps(const httplib::Request& req, httplib::Response& res);
    void consultarNfse(const httplib::Request& req, httplib::Response& res);
    void registrarEvento(const httplib::Request& req, httplib::Response& res);
    void consultarCnpj(const httplib::Request& req, httplib::Response& res);
    void consultarEvento(const httplib::Request& req, httplib::Response& res);
    void rotasControle();
};

// Keeps a JSON copy of the request for GET /requisicoes, so a test can see exactly what its client
// sent.
void ServidorSandbox::Estado::registrar(const std::string& rota, const httplib::Request& req) {
    json cabecalhos = json::object();
    for (const auto& [nome, valor] : req.headers) {
        // A JSON object holds one value per name, so a header sent several times shows just the
        // last value visited.
        cabecalhos[nome] = valor;
    }
    json registro{{"rota", rota},
                  {"metodo", req.method},
                  {"caminho", req.path},
                  {"alvo", req.target},
                  {"portaRemota", req.remote_port},
                  {"cabecalhos", cabecalhos},
                  {"corpo", req.body},
                  {"certificadoCliente", certificadoDoCliente(req)}};
    if (configuracao.verboso) {
        std::cerr << "[sefin-sandbox] " << req.method << " " << req.path << std::endl;
    }
    // The record was built before the lock, which is held just for the queue. With 50 kept, the
    // 51st request pushes out the oldest.
    std::lock_guard trava(mutexRequisicoes);
    requisicoes.push_back(std::move(registro));
    while (requisicoes.size() > kRequisicoesGuardadas) {
        requisicoes.pop_front();
    }
}

// A sleep that parar can interrupt. The predicate also covers a stop that came before the wait, in
// which case this returns at once, and it absorbs spurious wake-ups.
void ServidorSandbox::Estado::esperar(std::chrono::milliseconds duracao) {
    std::unique_lock trava(mutexParada);
    cvParada.wait_for(trava, duracao, [this] { return parando; });
}

// First half of a fault. True means the request is finished, by an answer or a closed connection,
// and the handler must not run; false lets it go on normally.
bool ServidorSandbox::Estado::aplicarAntes(const Falha& falha, const httplib::Request& req,
                                           httplib::Response& res) {
    switch (falha.tipo) {
        case TipoFalha::atraso:
            // Just delays: returning false afterwards lets the real handler give its usual answer.
            esperar(falha.atraso.value_or(std::chrono::milliseconds(0)));
            return false;
        case TipoFalha::travar:
            esperar(falha.atraso.value_or(kTravarPadrao));
            soltarConexao(req);
            return true;
        case TipoFalha::reset:
            resetarConexao(req);
            return true;
        case TipoFalha::soltar:
            soltarConexao(req);
            return true;
        case TipoFalha::erro:
            // The route comes from the request, since a fault may have been programmed for "*". It
            // decides between the "erros" list of the issue route and the single "erro" of the
            // others.
            rejeitar(res, {falha.codigo, falha.descricao, falha.complemento, falha.status.value_or(400)},
                     falha.rotaAtendida);
            return true;
        case TipoFalha::resposta:
            res.status = falha.status.value_or(200);
            res.set_content(falha.corpo, falha.contentType.c_str());
            return true;
        case TipoFalha::vazio500:
            res.status = 500;
            res.body.clear();
            return true;
        case TipoFalha::jsonMalformado:
            res.status = falha.status.value_or(200);
            // The string and the object are both left open, so a JSON parser fails although the
            // status and content type look like a normal answer.
            res.set_content(R"({"chaveAcesso":"4205407221122233300018100000000000001250)",
                            "application/json");
            return true;
        case TipoFalha::muitasRequisicoes:
            res.status = 429;
            // Asks the client to wait one second before trying again.
            res.set_header("Retry-After", "1");
            responder(res, 429,
                      json{{"message", "Limite de requisições excedido. Tente novamente em instantes."}});
            return true;
        // These need a real answer or its side effects first, so the handler runs and
        // aplicarDepois does the rest.
        case TipoFalha::gzipInvalido:
        case TipoFalha::aceitarESoltar:
        case TipoFalha::alterarResposta:
            return false;
    }
    return false;
}

// Second half of a fault, run after the handler has filled in the answer. The other types were
// dealt with by aplicarAntes and fall through here unchanged.
void ServidorSandbox::Estado::aplicarDepois(const Falha& falha, const httplib::Request& req,
                                            httplib::Response& res) {
    // The handler's work is already done at this point, so an issued NFS-e stays stored though the
    // client gets no answer. Sending the same DPS again then meets E0014, and the key can be found
    // by consulting the DPS.
    if (falha.tipo == TipoFalha::aceitarESoltar) {
        soltarConexao(req);
        return;
    }
    if (falha.tipo == TipoFalha::alterarResposta) {
        // The answer as processed, with the fault's members put over it (null removes one).
        json corpo = json::parse(res.body, nullptr, false);
        const json alteracao = json::parse(falha.corpo, nullptr, false);
        // If either side is not an object, the answer goes out as processed.
        if (corpo.is_object() && alteracao.is_object()) {
            // Follows JSON merge patch: {"a":1,"b":2} with {"b":null,"c":3} becomes {"a":1,"c":3}.
            // The status code set by the handler is kept.
            corpo.merge_patch(alteracao);
            res.set_content(corpo.dump(), "application/json");
        }
        return;
    }
    if (falha.tipo == TipoFalha::gzipInvalido) {
        json corpo = json::parse(res.body, nullptr, false);
        if (!corpo.is_object()) {
            return;
        }
        // Finds the compressed members by their suffix, which covers nfseXmlGZipB64 and
        // eventoXmlGZipB64. The replacement is valid Base64 of plain text, so a client gets past
        // the decoding and fails on the decompression.
        for (auto& [membro, valor] : corpo.items()) {
            if (std::string_view(membro).ends_with("GZipB64")) {
                valor = codificarBase64("isto não é gzip");
            }
        }
        res.set_content(corpo.dump(), "application/json");
    }
}

// Common path of the API and CNPJ routes. At most one fault is taken per request, and the same one
// is used before and after the handler.
void ServidorSandbox::Estado::comFalhas(const std::string& rota, const httplib::Request& req,
                                        httplib::Response& res, const std::function<void()>& atender) {
    // Comes first so that requests that end up hanging, dropped or refused are in the log too.
    registrar(rota, req);
    auto falha = falhas.proxima(rota);
    if (falha) {
        // Must be set before aplicarAntes, which uses it to choose the shape of an error fault.
        falha->rotaAtendida = rota;
    }
    if (falha && aplicarAntes(*falha, req, res)) {
        return;
    }
    atender();
    if (falha) {
        aplicarDepois(*falha, req, res);
    }
}

std::string ServidorSandbox::Estado::agoraIso() const {
    // The clock goes in twice: once for the shifted instant and once for the local offset written
    // after it.
    return DataFormatter::formatIso8601WithOffset(relogio->agora(), *relogio);
}

void ServidorSandbox::Estado::responder(httplib::Response& res, int status, const json& corpo) const {
    res.status = status;
    res.set_content(corpo.dump(), "application/json; charset=utf-8");
}

// The route name matters for the body: "emitir" gets the list form and any other name the single
// object.
void ServidorSandbox::Estado::rejeitar(httplib::Response& res, const Rejeicao& r,
                                       const std::string& rota) const {
    json corpo = corpoErros(r, rota == "emitir", errosCapitalizados.load());
    corpo["dataHoraProcessamento"] = agoraIso();
    responder(res, r.status, corpo);
}

// Takes the named member of the JSON body and returns the XML inside it. Both kinds of bad input
// leave as Rejeicao, so the caller answers with the API's error body.
std::string ServidorSandbox::Estado::documentoDoCorpo(const httplib::Request& req, const char* membro) const {
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // is caught by the test below together with a missing or non-text member.
    const json corpo = json::parse(req.body, nullptr, false);
    if (!corpo.is_object() || !corpo.contains(membro) || !corpo.at(membro).is_string()) {
        throw Rejeicao{"E1235", "Corpo da requisição inválido: esperado um objeto JSON com o membro " +
                                    std::string(membro) + "."};
    }
    // Decoding errors are translated here; left alone, they would pass the handler's catch of
    // Rejeicao and be answered as an internal error with 500.
    try {
        return gunzipBase64(corpo.at(membro).get<std::string>());
    } catch (const std::exception& erro) {
        throw Rejeicao{"E1235", std::string(membro) + " não é um XML compactado (gzip) em Base64.",
                       erro.what()};
    }
}

// The signature holds, and its certificate chains to the test CA and belongs to `documento`.
void ServidorSandbox::Estado::verificarAssinatura(const std::string& xml,
                                                  const std::string& documento) const {
    // The order is deliberate: the signature has to hold before its certificate means anything,
    // then the chain is verified, and last the owner is compared.
    const VerificacaoAssinatura verificacao = XmlSigner::verificar(xml);
    if (!verificacao.valida) {
        throw Rejeicao{"E1206", "Assinatura digital do documento inválida.", verificacao.detalhe};
    }
    // d2i_X509 moves the pointer it receives past the bytes it has read, so it gets a copy and not
    // the vector's own data pointer.
    const unsigned char* cursor = verificacao.certificadoDer.data();
    openssl::X509Ptr certificado(
        d2i_X509(nullptr, &cursor, static_cast<long>(verificacao.certificadoDer.size())));
    if (!certificado) {
        throw Rejeicao{"E1206", "Certificado da assinatura ilegível."};
    }
    std::unique_ptr<X509_STORE, openssl::Liberador<X509_STORE_free>> loja(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, openssl::Liberador<X509_STORE_CTX_free>> contexto(X509_STORE_CTX_new());
    const std::string ca = configuracao.caClientes.string();
    // Trouble with the CA file or with OpenSSL itself is not the client's doing, so it is a
    // runtime_error, answered with 500, and not a rejection. No untrusted certificates are passed
    // in, so any intermediate needed for the chain must be in the CA file.
    if (!loja || !contexto || X509_STORE_load_file(loja.get(), ca.c_str()) != 1 ||
        X509_STORE_CTX_init(contexto.get(), loja.get(), certificado.get(), nullptr) != 1) {
        throw std::runtime_error("falha ao preparar a verificação do certificado: " +
                                 openssl::errosPendentes());
    }
    // Validity dates are compared with the system's time: the offset of RelogioSandbox is not
    // given to OpenSSL, so moving the sandbox clock does not make a certificate expire.
    if (X509_verify_cert(contexto.get()) != 1) {
        throw Rejeicao{"E1207", "Certificado da assinatura não é válido ou não pertence a uma AC confiável.",
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(contexto.get()))};
    }
    const std::string cn = commonName(certificado.get());
    // Looks for the number anywhere in the common name, so a form such as "EMPRESA:11222333000181"
    // matches the document 11222333000181.
    if (cn.find(documento) == std::string::npos) {
        throw Rejeicao{"E1207", "O certificado da assinatura não pertence ao emitente do documento.",
                       "CN=" + cn + ", emitente=" + documento};
    }
}

// Issues an NFS-e from a signed DPS: decode, layout, signature and emission time first, then the
// checks that depend on stored documents, the signing and the insert under one lock. The first
// failed check decides the error code, so changing the order changes what clients receive.
void ServidorSandbox::Estado::emitir(const httplib::Request& req, httplib::Response& res) {
    try {
        const std::string xml = documentoDoCorpo(req, "dpsXmlGZipB64");
        DpsRecebida dps;
        // Both parser exceptions become rejections: a layout problem gets the fixed E1235 with the
        // parser's text as complement, while a broken rule keeps its own code.
        try {
            dps = lerDps(xml);
        } catch (const ErroLayout& erro) {
            throw Rejeicao{"E1235", kFalhaEsquema, erro.what()};
        } catch (const RegraViolada& erro) {
            throw Rejeicao{erro.codigo, erro.what(), erro.complemento};
        }
        // Has to follow lerDps, which supplies the issuer that the certificate is compared with.
        verificarAssinatura(xml, dps.documentoPrestador);
        const auto agora = relogio->agora();
        // Strictly later is refused, so equal times pass. The comparison is between instants, not
        // texts: 14:05:09-03:00 equals 17:05:09 UTC. A server clock moved back with a negative
        // offset makes a current DPS fail here.
        if (dps.dhEmiInstante > agora) {
            throw Rejeicao{
                "E0008",
                "A data e hora de emissão da DPS não pode ser posterior à data e hora de seu recebimento.",
                "dhEmi=" + dps.dhEmi + ", recebimento=" + agoraIso()};
        }
        // Duplicate check, numbering and insert happen under one repository lock, so two copies of
        // a DPS arriving together cannot both be issued, nor can two documents draw the same
        // number. A rejection thrown inside releases the lock on its way out.
        const json resposta = repositorio->sob([&] {
            // A cancelled NFS-e still has its row, so its DPS number stays used. The existing key
            // goes into the complement, where a client that lost the first answer can find it.
            if (auto existente = repositorio->porDps(dps.tpAmb, dps.documentoPrestador, dps.serie, dps.nDps,
                                                     dps.cLocEmi)) {
                throw Rejeicao{"E0014", "DPS já utilizada para a emissão de uma NFS-e.",
                               "chaveAcesso=" + existente->chaveAcesso};
            }
            bool exigeIm = false;
            {
                // Held just long enough to copy the flag. It is taken while the repository lock is
                // held; the control routes that take this mutex do not enter the repository, so
                // the two cannot wait for each other.
                std::lock_guard trava(mutexIm);
                exigeIm = municipiosExigemIm.count(dps.cLocEmi) > 0;
            }
            // An IM that is present but empty counts as not given in both checks below.
            const bool informouIm = dps.imPrestador && !dps.imPrestador->empty();
            if (exigeIm && !informouIm) {
                throw Rejeicao{"E0116",
                               "A inscrição municipal do prestador é obrigatória para o município emissor.",
                               "cLocEmi=" + dps.cLocEmi};
            }
            if (!exigeIm && informouIm) {
                throw Rejeicao{
                    "E0120",
                    "A inscrição municipal do prestador não deve ser informada para o município emissor.",
                    "cLocEmi=" + dps.cLocEmi};
            }

            std::optional<DocumentoEmitido> substituida;
            // Runs before any number is taken. verificarSubstituicao throws when the original is
            // absent, so past this point a filled substituida is a valid original.
            if (dps.chSubstda) {
                substituida = repositorio->porChave(*dps.chSubstda);
                verificarSubstituicao(dps, substituida);
            }

            // The key carries the local year and month. At 01:30 UTC on 1 April with an offset of
            // -03:00 it is still 22:30 on 31 March, so the month is 3.
            const std::chrono::year_month_day local{
                std::chrono::floor<std::chrono::days>(relogio->paraLocal(agora))};
            DadosNfse dados;
            // Both numbers come from the rows already stored and stay right only because the
            // insert below happens under the same lock.
            dados.nNfse = repositorio->proximoNumeroNfse(dps.documentoPrestador);
            dados.nDfse = repositorio->proximoNumeroDfse();
            {
                std::lock_guard trava(mutexAleatorio);
                dados.chaveAcesso = gerarChaveAcesso(
                    dps.cLocEmi, dps.documentoPrestador, dados.nNfse, static_cast<int>(local.year()),
                    static_cast<unsigned>(local.month()), static_cast<std::uint32_t>(aleatorio()));
            }
            dados.dhProc = agoraIso();
            // Codes missing from the tables do not stop the issue: the code itself stands in for
            // the name and the state is left empty. The same is done for the service description
            // below.
            const auto emissor = municipios.find(dps.cLocEmi);
            const auto prestacao = municipios.find(dps.cLocPrestacao);
            dados.xLocEmi = emissor != municipios.end() ? emissor->second.nome : dps.cLocEmi;
            dados.ufEmitente = emissor != municipios.end() ? emissor->second.uf : "";
            dados.xLocPrestacao = prestacao != municipios.end() ? prestacao->second.nome : dps.cLocPrestacao;
            const auto tributacao = tributacaoNacional.find(dps.cTribNac);
            dados.xTribNac = tributacao != tributacaoNacional.end()
                                 ? tributacao->second
                                 : "Código de tributação nacional " + dps.cTribNac;
            dados.aliquotaEscalada = configuracao.aliquotaPadrao;
            dados.emitente = buscarEmpresa(dps.documentoPrestador);
            dados.versaoAplicativo = kVersaoAplicativo;
            // Signing is the last step on the XML, as a change after it would break the signature.
            // This same text is both stored and returned.
            const std::string nfse = assinador->assinar(montarNfse(dps, dados));

            DocumentoEmitido documento;
            documento.chaveAcesso = dados.chaveAcesso;
            documento.idDps = dps.idDps;
            documento.tpAmb = dps.tpAmb;
            documento.cnpj = dps.documentoPrestador;
            documento.serie = dps.serie;
            documento.nDps = dps.nDps;
            documento.cLocEmi = dps.cLocEmi;
            documento.nNfse = dados.nNfse;
            documento.dhProc = dados.dhProc;
            documento.nfseXml = nfse;
            // Once this row exists, porDps finds it and a repeat of the DPS is refused.
            repositorio->inserir(documento);
            if (substituida) {
                // The substituted NFS-e gets its event in the same step as the substitute's issue.
                repositorio->registrarSubstituicao(
                    substituida->chaveAcesso, dados.chaveAcesso,
                    assinador->assinar(montarEventoSubstituicao(
                        dps, substituida->chaveAcesso, dados.chaveAcesso, repositorio->proximoNumeroEvento(),
                        dados.dhProc, kVersaoAplicativo)));
            }
            return json{{"tipoAmbiente", dps.tpAmb},
                        {"versaoAplicativo", kVersaoAplicativo},
                        {"dataHoraProcessamento", dados.dhProc},
                        {"idDps", dps.idDps},
                        {"chaveAcesso", dados.chaveAcesso},
                        {"nfseXmlGZipB64", gzipBase64(nfse)}};
        });
        // Sent after sob has returned, so the repository is free again while the answer is
        // written.
        responder(res, 201, resposta);
    } catch (const Rejeicao& rejeicao) {
        rejeitar(res, rejeicao, "emitir");
    }
}

// The checks go from existence to ownership to state, and each one relies on those before it.
void ServidorSandbox::Estado::verificarSubstituicao(const DpsRecebida& dps,
                                                    const std::optional<DocumentoEmitido>& original) const {
    const std::string complemento = "chSubstda=" + dps.chSubstda.value_or("");
    // An original from the other environment gets the same answer as one that does not exist. The
    // null test must come first, since the rest of the function reads through the optional.
    if (!original || original->tpAmb != dps.tpAmb) {
        throw Rejeicao{"E0023", "A NFS-e a ser substituída não foi encontrada.", complemento};
    }
    if (original->cnpj != dps.documentoPrestador) {
        throw Rejeicao{"E0024", "A NFS-e a ser substituída não pertence ao emitente da DPS.",
                       complemento + ", emitente=" + original->cnpj};
    }
    if (original->cancelada) {
        throw Rejeicao{"E0025", "A NFS-e a ser substituída está cancelada.", complemento};
    }
    if (original->substituidaPor) {
        throw Rejeicao{"E0026", "A NFS-e a ser substituída já foi substituída.",
                       complemento + ", substituta=" + *original->substituidaPor};
    }
}

void ServidorSandbox::Estado::consultarDps(const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    // Of several documents with the same identifier the newest is returned, and the environment in
    // the answer is that document's own.
    const auto documento = repositorio->porIdDps(id);
    if (!documento) {
        rejeitar(res, {"E0404", "DPS não encontrada.", "idDps=" + id, 404}, "consultarDps");
        return;
    }
    // dataHoraProcessamento is the time of the issue as stored, not of this lookup; error answers
    // carry the current time instead.
    responder(res, 200,
              json{{"tipoAmbiente", documento->tpAmb},
                   {"versaoAplicativo", kVersaoAplicativo},
                   {"dataHoraProcessamento", documento->dhProc},
                   {"idDps", documento->idDps},
                   {"chaveAcesso", documento->chaveAcesso}});
}

void ServidorSandbox::Estado::consultarNfse(const httplib::Request& req, httplib::Response& res) {
    // The capture accepts any text without a slash; a malformed key simply finds nothing and gets
    // the 404.
    const std::string chave = req.matches[1];
    const auto documento = repositorio->porChave(chave);
    if (!documento) {
        rejeitar(res, {"E0404", "NFS-e não encontrada.", "chaveAcesso=" + chave, 404}, "consultarNfse");
        return;
    }
    responder(res, 200,
              json{{"tipoAmbiente", documento->tpAmb},
                   {"versaoAplicativo", kVersaoAplicativo},
                   {"dataHoraProcessamento", documento->dhProc},
                   {"chaveAcesso", documento->chaveAcesso},
                   {"nfseXmlGZipB64", gzipBase64(documento->nfseXml)}});
}

// Cancels an NFS-e. The request has to agree with the path and carry a signature of its author
// before the stored document is looked at; the lookup, the checks and the update then share one
// repository lock.
void ServidorSandbox::Estado::registrarEvento(const httplib::Request& req, httplib::Response& res) {
    const std::string chave = req.matches[1];
    try {
        const std::string xml = documentoDoCorpo(req, "pedidoRegistroEventoXmlGZipB64");
        EventoRecebido evento;
        try {
            evento = lerEvento(xml);
        } catch (const ErroLayout& erro) {
            throw Rejeicao{"E1235", kFalhaEsquema, erro.what()};
        }
        // The key is given twice, in the path and in the signed XML. Refusing a mismatch means the
        // rest of the handler can use the path's key for both.
        if (evento.chNfse != chave) {
            throw Rejeicao{"E1235", "A chave de acesso do pedido difere da chave informada no caminho.",
                           "chNFSe=" + evento.chNfse + ", caminho=" + chave};
        }
        // Proves who signed the request; that this author is also the issuer of the NFS-e is
        // checked below, once the document is known.
        verificarAssinatura(xml, evento.cnpjAutor);
        const json resposta = repositorio->sob([&] {
            const auto documento = repositorio->porChave(chave);
            if (!documento) {
                throw Rejeicao{"E0801", "NFS-e não encontrada para a chave de acesso informada.",
                               "chNFSe=" + chave};
            }
            if (documento->cnpj != evento.cnpjAutor) {
                throw Rejeicao{"E0811", "O autor do evento não é o emitente da NFS-e.",
                               "autor=" + evento.cnpjAutor + ", emitente=" + documento->cnpj};
            }
            // Under the lock, so of two simultaneous cancellations the second is refused and
            // cannot overwrite the first event.
            if (documento->cancelada) {
                throw Rejeicao{"E0840", "NFS-e já cancelada.", "chNFSe=" + chave};
            }
            const std::string dhProc = agoraIso();
            // The number has to be asked for before registrarCancelamento, whose insert uses it
            // up; the lock keeps the two in step.
            const std::string documentoEvento = assinador->assinar(
                montarEvento(evento, repositorio->proximoNumeroEvento(), dhProc, kVersaoAplicativo));
            repositorio->registrarCancelamento(chave, documentoEvento);
            return json{{"tipoAmbiente", evento.tpAmb},
                        {"versaoAplicativo", kVersaoAplicativo},
                        {"dataHoraProcessamento", dhProc},
                        {"eventoXmlGZipB64", gzipBase64(documentoEvento)}};
        });
        responder(res, 201, resposta);
    } catch (const Rejeicao& rejeicao) {
        rejeitar(res, rejeicao, "eventos");
    }
}

void ServidorSandbox::Estado::consultarEvento(const httplib::Request& req, httplib::Response& res) {
    const std::string chave = req.matches[1];
    const std::string tipo = req.matches[2];
    const std::string sequencia = req.matches[3];
    const auto documento = repositorio->porChave(chave);
    const bool substituicao = tipo == "105102";
    // The two branches of the outer choice differ in kind, so the result is a temporary copy whose
    // life the reference extends to the end of the function. Any type other than 105102 picks the
    // cancellation event here, and the test below then refuses types other than 101101.
    const auto& evento = documento ? (substituicao ? documento->eventoSubstituicaoXml : documento->eventoXml)
                                   : std::optional<std::string>();
    // A document holds at most one event of each type, hence the sole accepted sequence "1". An
    // unknown key, type or sequence and an event not yet recorded give the same 404.
    if (!documento || (tipo != "101101" && !substituicao) || sequencia != "1" || !evento) {
        rejeitar(res,
                 {"E0404", "Evento não encontrado.",
                  "chNFSe=" + chave + ", tipo=" + tipo + ", seq=" + sequencia, 404},
                 "consultarEvento");
        return;
    }
    responder(res, 200,
              json{{"tipoAmbiente", documento->tpAmb},
                   {"versaoAplicativo", kVersaoAplicativo},
                   {"dataHoraProcessamento", documento->dhProc},
                   {"eventoXmlGZipB64", gzipBase64(*evento)}});
}

void ServidorSandbox::Estado::consultarCnpj(const httplib::Request& req, httplib::Response& res) {
    const std::string cnpj = req.matches[1];
    // Twelve digits or capital letters followed by two digits, so alphanumeric numbers pass. It
    // checks the form only, not the check digits. Being static, the expression is compiled once.
    static const std::regex kCnpj(R"([0-9A-Z]{12}\d{2})");
    if (!std::regex_match(cnpj, kCnpj)) {
        // This service has its own error shape, with status, titulo and detalhes, so the answers
        // do not go through rejeitar.
        responder(res, 400,
                  json{{"status", 400}, {"titulo", "Requisição inválida"}, {"detalhes", "CNPJ inválido"}});
        return;
    }
    const auto empresa = buscarEmpresa(cnpj);
    if (!empresa) {
        responder(res, 404,
                  json{{"status", 404}, {"titulo", "Não Encontrado"}, {"detalhes", "CNPJ não encontrado"}});
        return;
    }
    responder(res, 200, respostaConsultaCnpj(*empresa));
}

// Registers the control routes on the plain HTTP server. They bypass comFalhas, so they neither
// appear in the request log nor use up programmed faults.
void ServidorSandbox::Estado::rotasControle() {
    auto& c = *controle;
    c.Get("/saude", [this](const httplib::Request&, httplib::Response& res) {
        responder(res, 200, json{{"ok", true}, {"porta", porta}, {"portaCnpj", portaCnpj}});
    });
    c.Get("/falhas",
          [this](const httplib::Request&, httplib::Response& res) { responder(res, 200, falhas.listar()); });
    c.Post("/falhas", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            const json corpo = json::parse(req.body);
            // A single object is wrapped so that both forms share the loop. Items are programmed
            // as they are read: if a later one is invalid, the answer is 400 and the earlier ones
            // stay programmed.
            for (const auto& item : corpo.is_array() ? corpo : json::array({corpo})) {
                falhas.programar(Falha::deJson(item));
            }
            responder(res, 200, falhas.listar());
        } catch (const std::exception& erro) {
            responder(res, 400, json{{"erro", erro.what()}});
        }
    });
    c.Delete("/falhas", [this](const httplib::Request&, httplib::Response& res) {
        falhas.limpar();
        responder(res, 200, json::array());
    });
    c.Get("/relogio", [this](const httplib::Request&, httplib::Response& res) {
        responder(res, 200, json{{"agora", agoraIso()}, {"desvioSegundos", relogio->desvio().count()}});
    });
    c.Put("/relogio", [this](const httplib::Request& req, httplib::Response& res) {
        const json corpo = json::parse(req.body, nullptr, false);
        // Integers only: 1.5 or "60" is refused. The value replaces the current offset and is not
        // added to it.
        if (!corpo.is_object() || !corpo.contains("desvioSegundos") ||
            !corpo.at("desvioSegundos").is_number_integer()) {
            responder(res, 400, json{{"erro", "esperado {\"desvioSegundos\": N}"}});
            return;
        }
        relogio->definirDesvio(std::chrono::seconds(corpo.at("desvioSegundos").get<long long>()));
        // Answers with the clock already moved, so the caller sees the effect at once.
        responder(res, 200, json{{"agora", agoraIso()}, {"desvioSegundos", relogio->desvio().count()}});
    });
    c.Put("/formato-erros", [this](const httplib::Request& req, httplib::Response& res) {
        const json corpo = json::parse(req.body, nullptr, false);
        if (!corpo.is_object() || !corpo.contains("capitalizado") || !corpo.at("capitalizado").is_boolean()) {
            responder(res, 400, json{{"erro", "esperado {\"capitalizado\": true|false}"}});
            return;
        }
        errosCapitalizados = corpo.at("capitalizado").get<bool>();
        responder(res, 200, json{{"capitalizado", errosCapitalizados.load()}});
    });
    c.Get("/municipios-exigem-im", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard trava(mutexIm);
        responder(res, 200, json{{"municipios", municipiosExigemIm}});
    });
    c.Put("/municipios-exigem-im", [this](const httplib::Request& req, httplib::Response& res) {
        const json corpo = json::parse(req.body, nullptr, false);
        if (!corpo.is_object() || !corpo.contains("municipios") || !corpo.at("municipios").is_array()) {
            responder(res, 400, json{{"erro", "esperado {\"municipios\": [\"4205407\", ...]}"}});
            return;
        }
        std::lock_guard trava(mutexIm);
        // Replaces the whole set, so an empty list means no municipality requires the IM. The
        // change lives in memory; a restart goes back to --municipios-exigem-im.
        municipiosExigemIm = corpo.at("municipios").get<std::set<std::string>>();
        responder(res, 200, json{{"municipios", municipiosExigemIm}});
    });
    c.Get("/documentos", [this](const httplib::Request&, httplib::Response& res) {
        json lista = json::array();
        // Lists the documents in the order they were inserted, leaving out the XML; substituidaPor
        // is null when there is no substitute.
        for (const auto& d : repositorio->listar()) {
            lista.push_back(json{{"chaveAcesso", d.chaveAcesso},
                                 {"idDps", d.idDps},
                                 {"tpAmb", d.tpAmb},
                                 {"cnpj", d.cnpj},
                                 {"serie", d.serie},
                                 {"nDps", d.nDps},
                                 {"cLocEmi", d.cLocEmi},
                                 {"nNfse", d.nNfse},
                                 {"dhProc", d.dhProc},
                                 {"cancelada", d.cancelada},
                                 {"substituidaPor", d.substituidaPor ? json(*d.substituidaPor) : json()}});
        }
        responder(res, 200, lista);
    });
    c.Get("/requisicoes", [this](const httplib::Request&, httplib::Response& res) {
        // Held while the answer is built, since handler threads may be adding and dropping records
        // meanwhile.
        std::lock_guard trava(mutexRequisicoes);
        responder(res, 200, json(requisicoes));
    });
    c.Get("/requisicoes/ultima", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard trava(mutexRequisicoes);
        // back() on an empty deque is undefined, so the empty case has to be answered first.
        if (requisicoes.empty()) {
            responder(res, 404, json{{"erro", "nenhuma requisição recebida"}});
            return;
        }
        responder(res, 200, requisicoes.back());
    });
    c.Delete("/requisicoes", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard trava(mutexRequisicoes);
        requisicoes.clear();
        responder(res, 200, json::array());
    });
}

// Just stores the settings. Files, keys and sockets are opened by iniciar, so errors in them
// appear there and not at construction.
ServidorSandbox::ServidorSandbox(ConfiguracaoSandbox configuracao) : _estado(std::make_unique<Estado>()) {
    _estado->configuracao = std::move(configuracao);
}

ServidorSandbox::~ServidorSandbox() {
    // Joins the threads before Estado is destroyed; the handlers hold references into it.
    parar();
}

// Loads the tables, database and keys, creates the servers, registers the routes, binds the ports
// and only then starts to listen. Any failure throws before a thread exists, so there is nothing
// to undo by hand.
void ServidorSandbox::iniciar() {
    // The lambdas below capture this reference. It stays good because Estado is on the heap, owned
    // by _estado, and parar joins the threads before it goes.
    Estado& e = *_estado;
    const ConfiguracaoSandbox& cfg = e.configuracao;
    e.relogio = std::make_shared<RelogioSandbox>(cfg.desvioRelogio);
    e.municipiosExigemIm = cfg.municipiosExigemIm;
    e.municipios = lerMunicipios(cfg.pastaAssets / "tabelas" / "municipios.json");
    e.tributacaoNacional = lerTributacaoNacional(cfg.pastaAssets / "tabelas" / "ctribnac.json");
    e.repositorio = std::make_unique<RepositorioSandbox>(cfg.banco);
    e.assinador = std::make_unique<AssinadorSandbox>(cfg.certificado, cfg.chave);
    for (const auto& falha : cfg.falhasIniciais) {
        e.falhas.programar(falha);
    }

    const std::string certificado = cfg.certificado.string();
    const std::string chave = cfg.chave.string();
    const std::string ca = cfg.caClientes.string();
    // Passing the CA makes this server demand a client certificate; the CNPJ server below is built
    // without one and accepts any client.
    e.api = std::make_unique<httplib::SSLServer>(certificado.c_str(), chave.c_str(), ca.c_str());
    e.cnpj = std::make_unique<httplib::SSLServer>(certificado.c_str(), chave.c_str());
    e.controle = std::make_unique<httplib::Server>();
    // The constructors do not throw on a bad certificate or key, so it has to be asked for here,
    // before the TLS contexts are used.
    if (!e.api->is_valid() || !e.cnpj->is_valid()) {
        throw std::runtime_error("certificado, chave ou AC de clientes inválidos para o servidor TLS");
    }
    for (httplib::SSLServer* servidor : {e.api.get(), e.cnpj.get()}) {
        // Clients resume their TLS sessions on new connections; with client certificates
        // OpenSSL refuses resumption unless the session id context is set.
        static constexpr unsigned char kContexto[] = "sefin-sandbox";
        // The length leaves out the string's terminating zero.
        SSL_CTX_set_session_id_context(servidor->ssl_context(), kContexto, sizeof kContexto - 1);
        servidor->set_tcp_nodelay(true);
        servidor->set_keep_alive_max_count(100000);
        servidor->set_keep_alive_timeout(30);
        servidor->set_read_timeout(30);
        // 16 MiB, that is 16,777,216 bytes.
        servidor->set_payload_max_length(16 * 1024 * 1024);
    }

    auto& api = *e.api;
    api.Post("/SefinNacional/nfse", [&e](const httplib::Request& req, httplib::Response& res) {
        e.comFalhas("emitir", req, res, [&] { e.emitir(req, res); });
    });
    api.Get(R"(/SefinNacional/dps/([^/]+))", [&e](const httplib::Request& req, httplib::Response& res) {
        e.comFalhas("consultarDps", req, res, [&] { e.consultarDps(req, res); });
    });
    // The capture stops at a slash, so this pattern does not match the longer "/eventos" paths,
    // which have routes of their own below.
    api.Get(R"(/SefinNacional/nfse/([^/]+))", [&e](const httplib::Request& req, httplib::Response& res) {
        e.comFalhas("consultarNfse", req, res, [&] { e.consultarNfse(req, res); });
    });
    api.Post(R"(/SefinNacional/nfse/([^/]+)/eventos)",
             [&e](const httplib::Request& req, httplib::Response& res) {
                 e.comFalhas("eventos", req, res, [&] { e.registrarEvento(req, res); });
             });
    // Registered events and the published error shapes.
    api.Get(R"(/SefinNacional/nfse/([^/]+)/eventos/([^/]+)/([^/]+))",
            [&e](const httplib::Request& req, httplib::Response& res) {
                e.comFalhas("consultarEvento", req, res, [&] { e.consultarEvento(req, res); });
            });
    for (httplib::SSLServer* servidor : {e.api.get(), e.cnpj.get()}) {
        // Registered on both TLS servers, so the lookup works with or without a client
        // certificate. The "*" also admits an empty number, which then gets the handler's 400 and
        // not the router's 404.
        servidor->Get(R"(/cnpj/([^/]*))", [&e](const httplib::Request& req, httplib::Response& res) {
            e.comFalhas("cnpj", req, res, [&] { e.consultarCnpj(req, res); });
        });
        // Last stop for exceptions that are not a Rejeicao, such as a database error. Rethrowing
        // is the way to read the message out of an exception_ptr; types not derived from
        // std::exception keep the generic text.
        servidor->set_exception_handler(
            [&e](const httplib::Request&, httplib::Response& res, std::exception_ptr erro) {
                std::string texto = "erro interno";
                try {
                    std::rethrow_exception(erro);
                } catch (const std::exception& excecao) {
                    texto = excecao.what();
                } catch (...) {
                }
                std::cerr << "[sefin-sandbox] erro interno: " << texto << std::endl;
                e.responder(res, 500, json{{"message", "Erro interno do sandbox: " + texto}});
            });
    }
    e.rotasControle();

    // The national data environment (ADN): distribution of the kept documents by NSU.
    e.adn = std::make_unique<DistribuicaoAdn>(ContextoAdn{
        *e.api, *e.controle, *e.repositorio, *e.assinador, cfg.banco,
        [&e](const std::string& rota, const httplib::Request& req, httplib::Response& res,
             const std::function<void()>& atender, const std::function<void(httplib::Response&)>& corromper) {
            // The same sequence as comFalhas, except that a gzip fault is handed to the function
            // supplied with the request, not to aplicarDepois.
            e.registrar(rota, req);
            const auto falha = e.falhas.proxima(rota);
            if (falha && e.aplicarAntes(*falha, req, res)) {
                return;
            }
            atender();
            if (falha && falha->tipo == TipoFalha::gzipInvalido) {
                corromper(res);
            } else if (falha) {
                e.aplicarDepois(*falha, req, res);
            }
        },
        [&e] { return e.agoraIso(); }, kVersaoAplicativo});
    // Adds routes to the API and control servers, so it has to happen before they start to listen.
    e.adn->registrarRotas();

    // Port 0 lets the system choose and returns its choice. A fixed port comes back as itself, or
    // as -1 when it cannot be bound, for instance because it is in use; the exception names host
    // and port.
    auto ligar = [&](httplib::Server& servidor, int porta) {
        const int ligada = porta == 0 ? servidor.bind_to_any_port(cfg.host)
                                      : (servidor.bind_to_port(cfg.host, porta) ? porta : -1);
        if (ligada <= 0) {
            throw std::runtime_error("não foi possível escutar em " + cfg.host + ":" + std::to_string(porta));
        }
        return ligada;
    };
    // The three ports are bound before any thread starts, so a port that is taken stops the start
    // cleanly, and clients may connect as soon as iniciar returns.
    e.porta = ligar(*e.api, cfg.porta);
    e.portaCnpj = ligar(*e.cnpj, cfg.portaCnpj);
    e.portaControle = ligar(*e.controle, cfg.portaControle);
    for (httplib::Server* servidor : {static_cast<httplib::Server*>(e.api.get()),
                                      static_cast<httplib::Server*>(e.cnpj.get()), e.controle.get()}) {
        // listen_after_bind blocks until stop is called, so each server needs a thread of its own.
        e.threads.emplace_back([servidor] { servidor->listen_after_bind(); });
    }
}

// Wakes the sleeping faults, stops the servers, then waits for their threads, in that order. It
// can be called again, and also when iniciar failed or never ran.
void ServidorSandbox::parar() {
    Estado& e = *_estado;
    {
        // The flag changes under the mutex, otherwise a thread that had just tested it could miss
        // the notification and sleep out its whole delay, up to ten minutes by default, holding up
        // the join below.
        std::lock_guard trava(e.mutexParada);
        e.parando = true;
    }
    e.cvParada.notify_all();
    for (httplib::Server* servidor : {static_cast<httplib::Server*>(e.api.get()),
                                      static_cast<httplib::Server*>(e.cnpj.get()), e.controle.get()}) {
        // The pointers are null when iniciar did not get as far as creating the servers.
        if (servidor != nullptr) {
            servidor->stop();
        }
    }
    for (auto& thread : e.threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // Leaves nothing to join for the second call, which the destructor makes after an explicit
    // stop.
    e.threads.clear();
}

int ServidorSandbox::porta() const {
    // The bound port, which differs from the configured one when that was 0; it stays 0 until
    // iniciar has bound the sockets.
    return _estado->porta;
}

int ServidorSandbox::portaCnpj() const {
    return _estado->portaCnpj;
}

int ServidorSandbox::portaControle() const {
    return _estado->portaControle;
}

}  // namespace quenora::sandbox
