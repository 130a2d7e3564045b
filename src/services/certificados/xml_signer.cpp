#include "services/certificados/xml_signer.h"

#include <libxml/SAX2.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/errors/app_exception.h"
#include "services/certificados/leitura_direta_p.h"
#include "services/certificados/openssl_provedores.h"
#include "services/certificados/openssl_raii.h"
#include "services/certificados/xml_signer_p.h"
#include "services/fiscal/xml_writer.h"

namespace quenora {

namespace {

constexpr std::string_view kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

constexpr auto kFalhaDps = "Falha ao assinar a DPS. Verifique o certificado digital.";
constexpr auto kFalhaEvento = "Falha ao assinar o pedido de evento. Verifique o certificado digital.";

using openssl::base64;
using openssl::EvpMdCtxPtr;
using openssl::Liberador;
using openssl::X509Ptr;
using XmlDocPtr = std::unique_ptr<xmlDoc, Liberador<xmlFreeDoc>>;
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, Liberador<xmlFreeParserCtxt>>;
using XmlCharPtr = std::unique_ptr<xmlChar, Liberador<[](xmlChar* p) { xmlFree(p); }>>;
using KeysMngrPtr = std::unique_ptr<xmlSecKeysMngr, Liberador<xmlSecKeysMngrDestroy>>;
using DSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, Liberador<xmlSecDSigCtxDestroy>>;
using ListaPtr = std::unique_ptr<xmlSecPtrList, Liberador<xmlSecPtrListDestroy>>;
using XmlSecKeyPtr = std::unique_ptr<xmlSecKey, Liberador<xmlSecKeyDestroy>>;

const char* texto(const xmlChar* valor) {
    return reinterpret_cast<const char*>(valor);
}

const xmlChar* xml(const char* valor) {
    return reinterpret_cast<const xmlChar*>(valor);
}

std::string_view nomeLocal(const xmlNode* no) {
    return texto(no->name);
}

void iniciarLibxml() {
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { xmlInitParser(); });
}

// Carriage return + line feed, and a lone carriage return, become one line feed (as an XML
// parser would do anyway; done first so the signed text and the parsed one agree).
std::string normalizarQuebras(std::string_view entrada) {
    std::string saida;
    saida.reserve(entrada.size());
    for (std::size_t i = 0; i < entrada.size(); ++i) {
        if (entrada[i] == '\r') {
            saida.push_back('\n');
            if (i + 1 < entrada.size() && entrada[i + 1] == '\n') {
                ++i;
            }
        } else {
            saida.push_back(entrada[i]);
        }
    }
    return saida;
}

// The XML declaration exactly as the input wrote it (BOM included), or empty.
std::string_view declaracaoDe(std::string_view texto) {
    std::size_t inicio = texto.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const auto resto = texto.substr(inicio);
    if (!resto.starts_with("<?xml") || resto.size() < 6 ||
        std::string_view(" \t\n").find(resto[5]) == std::string_view::npos) {
        return {};
    }
    const auto fim = resto.find("?>");
    return fim == std::string_view::npos ? std::string_view{} : texto.substr(0, inicio + fim + 2);
}

bool codificacaoUtf8(const xmlChar* codificacao) {
    if (codificacao == nullptr) {
        return true;
    }
    std::string nome = texto(codificacao);
    for (auto& c : nome) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return nome == "UTF-8" || nome == "UTF8";
}

// Marks, on an element's _private field (reserved to applications), that the input wrote it
// as an empty-element tag. When the parser reports the end of an element it has just
// consumed either "/>" or an end tag, so the two bytes before its cursor tell which.
char marcaTagVazia;

void fimDeElemento(void* contexto, const xmlChar* nome, const xmlChar* prefixo, const xmlChar* uri) {
    auto* analisador = static_cast<xmlParserCtxt*>(contexto);
    const xmlParserInput* entrada = analisador->input;
    if (analisador->node != nullptr && entrada != nullptr && entrada->cur - entrada->base >= 2 &&
        entrada->cur[-2] == '/' && entrada->cur[-1] == '>') {
        analisador->node->_private = &marcaTagVazia;
    }
    xmlSAX2EndElementNs(contexto, nome, prefixo, uri);
}

bool escritoComoTagVazia(const xmlNode* elemento) {
    return elemento->_private == &marcaTagVazia;
}

// Parses without network access and without DTDs (no entity declarations at all); only UTF-8.
XmlDocPtr analisar(std::string_view conteudo) {
    iniciarLibxml();
    XmlParserCtxtPtr contexto(xmlCreateMemoryParserCtxt(conteudo.data(), static_cast<int>(conteudo.size())));
    if (!contexto) {
        throw std::runtime_error("não foi possível criar o analisador XML");
    }
    xmlCtxtUseOptions(contexto.get(),
                      XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    contexto->sax->endElementNs = fimDeElemento;
    const int resultado = xmlParseDocument(contexto.get());
    XmlDocPtr doc(contexto->myDoc);
    contexto->myDoc = nullptr;
    if (resultado != 0 || !contexto->wellFormed || !doc) {
        const xmlError* erro = xmlCtxtGetLastError(contexto.get());
        throw std::runtime_error(std::string("XML malformado: ") +
                                 (erro != nullptr && erro->message != nullptr ? erro->message : "?"));
    }
    if (doc->intSubset != nullptr) {
        throw std::runtime_error("XML com DTD não é aceito");
    }
    if (!codificacaoUtf8(doc->encoding)) {
        throw std::runtime_error(std::string("codificação não suportada: ") + texto(doc->encoding));
    }
    return doc;
}

xmlNode* primeiroFilhoElemento(xmlNode* pai, std::string_view nome = {}) {
    for (xmlNode* filho = pai->children; filho != nullptr; filho = filho->next) {
        if (filho->type == XML_ELEMENT_NODE && (nome.empty() || nomeLocal(filho) == nome)) {
            return filho;
        }
    }
    return nullptr;
}

// The identifier attribute, looked up as "Id", "ID" and "id" (attributes without namespace).
std::optional<std::string> idDe(xmlNode* elemento) {
    for (const char* nome : {"Id", "ID", "id"}) {
        if (xmlAttr* atributo = xmlHasNsProp(elemento, xml(nome), nullptr)) {
            const XmlCharPtr valor(xmlNodeListGetString(elemento->doc, atributo->children, 1));
            return std::string(valor ? texto(valor.get()) : "");
        }
    }
    return std::nullopt;
}

// Exclusive C14N (no comments) of `alvo` in its place in the document, hashed with SHA-256
// as it is produced; the result in Base64.
std::string digestC14n(xmlDoc* doc, xmlNode* alvo) {
    EvpMdCtxPtr hash(EVP_MD_CTX_new());
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 indisponível");
    }
    const auto escrever = [](void* contexto, const char* dados, int tamanho) -> int {
        return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(contexto), dados,
                                static_cast<std::size_t>(tamanho)) == 1
                   ? tamanho
                   : -1;
    };
    xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(escrever, nullptr, hash.get(), nullptr);
    if (saida == nullptr) {
        throw std::runtime_error("não foi possível criar a saída da canonicalização");
    }
    // The node set is the target's subtree: the element, its descendants, their attributes
    // and namespace nodes.
    const auto visivel = [](void* alvo, xmlNodePtr no, xmlNodePtr pai) -> int {
        for (const xmlNode* atual = (no->type == XML_NAMESPACE_DECL) ? pai : no; atual != nullptr;
             atual = atual->parent) {
            if (atual == alvo) {
                return 1;
            }
        }
        return 0;
    };
    const int escritos = xmlC14NExecute(doc, visivel, alvo, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, saida);
    const int fechamento = xmlOutputBufferClose(saida);
    if (escritos < 0 || fechamento < 0) {
        throw std::runtime_error("falha na canonicalização exclusiva");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &tamanho) != 1) {
        throw std::runtime_error("falha no SHA-256");
    }
    return base64({digest, tamanho});
}

// SignedInfo in exclusive canonical form, as it will read once written inside Signature
// (whose default namespace it uses and so declares). Its content is fixed but for the
// reference and the digest, so it is written directly rather than canonicalised again.
std::string signedInfoCanonico(std::string_view uri, std::string_view digest) {
    std::string s;
    s.reserve(900);
    s.append("<SignedInfo xmlns=\"").append(kNsDsig).append("\">");
    s.append("<CanonicalizationMethod Algorithm=\"").append(kExcC14n).append("\"></CanonicalizationMethod>");
    s.append("<SignatureMethod Algorithm=\"").append(kRsaSha256).append("\"></SignatureMethod>");
    s.append("<Reference URI=\"");
    leitura_direta::atributoCanonico(s, uri);
    s.append("\"><Transforms>");
    s.append("<Transform Algorithm=\"").append(kEnveloped).append("\"></Transform>");
    s.append("<Transform Algorithm=\"").append(kExcC14n).append("\"></Transform>");
    s.append("</Transforms><DigestMethod Algorithm=\"").append(kSha256).append("\"></DigestMethod>");
    s.append("<DigestValue>").append(digest).append("</DigestValue></Reference></SignedInfo>");
    return s;
}

std::string nomeQualificado(const xmlChar* nome, const xmlNs* ns) {
    if (ns != nullptr && ns->prefix != nullptr) {
        return std::string(texto(ns->prefix)) + ":" + texto(nome);
    }
    return texto(nome);
}

void escreverTexto(XmlWriter& saida, std::string_view valor) {
    // A carriage return in text can only come from a character reference; written raw it
    // would be read back as a line feed and break the digest, so it stays a reference.
    std::size_t inicio = 0;
    for (std::size_t cr = valor.find('\r'); cr != std::string_view::npos; cr = valor.find('\r', inicio)) {
        saida.texto(valor.substr(inicio, cr - inicio));
        saida.bruto("&#xD;");
        inicio = cr + 1;
    }
    saida.texto(valor.substr(inicio));
}

void escreverOutro(XmlWriter& saida, const xmlNode* no) {
    if (no->type == XML_COMMENT_NODE) {
        saida.bruto(std::string("<!--") + (no->content ? texto(no->content) : "") + "-->");
    } else if (no->type == XML_PI_NODE) {
        std::string pi = std::string("<?") + texto(no->name);
        if (no->content != nullptr && *no->content != 0) {
            pi += std::string(" ") + texto(no->content);
        }
        saida.bruto(pi + "?>");
    }
}

// `aoFechar`, when given, writes the element's last children (the signature of the root).
void escreverElemento(XmlWriter& saida, const xmlNode* elemento, const std::function<void()>& aoFechar = {}) {
    saida.iniciarElemento(nomeQualificado(elemento->name, elemento->ns));
    for (const xmlAttr* atributo = elemento->properties; atributo != nullptr; atributo = atributo->next) {
        const xmlNode* filho = atributo->children;
        if (filho != nullptr && filho->next == nullptr && filho->type == XML_TEXT_NODE) {
            saida.atributo(nomeQualificado(atributo->name, atributo->ns), texto(filho->content));
        } else {
            const XmlCharPtr valor(xmlNodeListGetString(elemento->doc, atributo->children, 1));
            saida.atributo(nomeQualificado(atributo->name, atributo->ns), valor ? texto(valor.get()) : "");
        }
    }
    for (const xmlNs* ns = elemento->nsDef; ns != nullptr; ns = ns->next) {
        saida.atributo(ns->prefix ? "xmlns:" + std::string(texto(ns->prefix)) : std::string("xmlns"),
                       ns->href ? texto(ns->href) : "");
    }
    for (const xmlNode* filho = elemento->children; filho != nullptr; filho = filho->next) {
        switch (filho->type) {
            case XML_ELEMENT_NODE:
                escreverElemento(saida, filho);
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                escreverTexto(saida, filho->content ? texto(filho->content) : "");
                break;
            default:
                escreverOutro(saida, filho);
        }
    }
    if (aoFechar) {
        aoFechar();
    }
    saida.encerrarElemento(escritoComoTagVazia(elemento) ? XmlWriter::FormaVazia::tagVazia
                                                         : XmlWriter::FormaVazia::inicioEFim);
}

void escreverAssinatura(XmlWriter& saida, const PemKeyInfo& chave, std::string_view uri,
                        std::string_view digest, std::string_view valorAssinatura) {
    const auto vazio = [&](std::string_view nome, std::string_view algoritmo) {
        saida.iniciarElemento(nome);
        saida.atributo("Algorithm", algoritmo);
        saida.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    };
    saida.iniciarElemento("Signature");
    saida.atributo("xmlns", kNsDsig);
    saida.iniciarElemento("SignedInfo");
    vazio("CanonicalizationMethod", kExcC14n);
    vazio("SignatureMethod", kRsaSha256);
    saida.iniciarElemento("Reference");
    saida.atributo("URI", uri);
    saida.iniciarElemento("Transforms");
    vazio("Transform", kEnveloped);
    vazio("Transform", kExcC14n);
    saida.encerrarElemento();
    vazio("DigestMethod", kSha256);
    saida.elementoComTexto("DigestValue", digest);
    saida.encerrarElemento();  // Reference
    saida.encerrarElemento();  // SignedInfo
    saida.elementoComTexto("SignatureValue", valorAssinatura);
    saida.iniciarElemento("KeyInfo");
    saida.bruto(chave.getKeyInfo());
    saida.encerrarElemento();
    saida.encerrarElemento();  // Signature
}

std::string base64Sha256(std::string_view dados) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_Digest(dados.data(), dados.size(), digest, &tamanho, sha256Buscado(), nullptr) != 1) {
        throw std::runtime_error("falha no SHA-256");
    }
    return base64({digest, tamanho});
}

// The document in the plain form our builders write, read in one pass (no tree, no second
// serialisation); none when it goes beyond that form.
std::optional<std::string> assinarPelaLeituraDireta(const PemKeyInfo& chave, std::string_view texto,
                                                    std::string_view nomeRaiz,
                                                    std::string_view nomeAssinado) {
    auto leitura = leitura_direta::ler(texto, nomeRaiz, nomeAssinado);
    if (!leitura) {
        return std::nullopt;
    }
    const std::string uri = "#" + leitura->id;
    const std::string digest = base64Sha256(leitura->canonico);
    const std::string valorBase64 = base64(chave.assinarRsaSha256(signedInfoCanonico(uri, digest)));
    if (leitura->original.empty()) {
        escreverAssinatura(leitura->saida, chave, uri, digest, valorBase64);
        leitura->saida.encerrarElemento();
        return std::move(leitura->saida).concluir();
    }
    XmlWriter saida(leitura->original.size() + 4096);
    saida.bruto(leitura->original);
    escreverAssinatura(saida, chave, uri, digest, valorBase64);
    saida.bruto("</");
    saida.bruto(nomeRaiz);
    saida.bruto(">");
    return std::move(saida).concluir();
}

std::string assinar(const PemKeyInfo& chave, std::string_view entrada, std::string_view nomeRaiz,
                    std::string_view nomeAssinado) {
    if (entrada.find('\r') == std::string_view::npos) {
        if (auto assinado = assinarPelaLeituraDireta(chave, entrada, nomeRaiz, nomeAssinado)) {
            return std::move(*assinado);
        }
        return assinatura_xml::assinarPelaArvore(chave, entrada, nomeRaiz, nomeAssinado);
    }
    const std::string normalizado = normalizarQuebras(entrada);
    if (auto assinado = assinarPelaLeituraDireta(chave, normalizado, nomeRaiz, nomeAssinado)) {
        return std::move(*assinado);
    }
    return assinatura_xml::assinarPelaArvore(chave, normalizado, nomeRaiz, nomeAssinado);
}

template <class Operacao>
std::string comFalhaSefin(const char* mensagem, Operacao operacao) {
    try {
        return operacao();
    } catch (const AppException& erro) {
        throw SefinException(mensagem,
                             {.detail = erro.message() + (erro.detail() ? ": " + *erro.detail() : "")});
    } catch (const std::exception& erro) {
        throw SefinException(mensagem, {.detail = erro.what()});
    }
}

}  // namespace

std::string XmlSigner::sign(std::span<const std::uint8_t> certificateDer, std::string_view privateKeyPem,
                            std::string_view xmlDps) const {
    return comFalhaSefin(kFalhaDps, [&] {
        return assinar(PemKeyInfo(privateKeyPem, certificateDer), xmlDps, "DPS", "infDPS");
    });
}

std::string XmlSigner::signEvento(std::span<const std::uint8_t> certificateDer,
                                  std::string_view privateKeyPem, std::string_view xmlEvento) const {
    return comFalhaSefin(kFalhaEvento, [&] {
        return assinar(PemKeyInfo(privateKeyPem, certificateDer), xmlEvento, "pedRegEvento", "infPedReg");
    });
}

std::string XmlSigner::sign(const PemKeyInfo& chave, std::string_view xmlDps) const {
    return comFalhaSefin(kFalhaDps, [&] { return assinar(chave, xmlDps, "DPS", "infDPS"); });
}

std::string XmlSigner::signEvento(const PemKeyInfo& chave, std::string_view xmlEvento) const {
    return comFalhaSefin(kFalhaEvento,
                         [&] { return assinar(chave, xmlEvento, "pedRegEvento", "infPedReg"); });
}

namespace {

thread_local std::string ultimoErroXmlsec;

void iniciarXmlsec() {
    static std::once_flag iniciado;
    static bool ok = false;
    std::call_once(iniciado, [] {
        iniciarLibxml();
        carregarProvedoresOpenSsl();
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
             xmlSecCryptoInit() >= 0;
        // Verification failures are results, not console noise; keep the last reason.
        xmlSecErrorsSetCallback([](const char*, int, const char* funcao, const char*, const char*, int,
                                   const char* mensagem) {
            ultimoErroXmlsec =
                std::string(funcao != nullptr ? funcao : "?") + ": " + (mensagem != nullptr ? mensagem : "");
        });
    });
    if (!ok) {
        throw std::runtime_error("xmlsec não pôde ser iniciado");
    }
}

xmlNode* filhoAssinatura(xmlNode* raiz) {
    for (xmlNode* filho = raiz->children; filho != nullptr; filho = filho->next) {
        if (filho->type == XML_ELEMENT_NODE && nomeLocal(filho) == "Signature" && filho->ns != nullptr &&
            texto(filho->ns->href) == kNsDsig) {
            return filho;
        }
    }
    return nullptr;
}

xmlNode* descendente(xmlNode* no, std::initializer_list<std::string_view> caminho) {
    for (const auto nome : caminho) {
        if (no == nullptr) {
            return nullptr;
        }
        no = primeiroFilhoElemento(no, nome);
    }
    return no;
}

// Registers every Id/ID/id attribute as an XML ID so "#..." references resolve. A repeated
// value fails: a second element with the signed Id would make the reference ambiguous.
void registrarIds(xmlDoc* doc, xmlNode* no) {
    for (; no != nullptr; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) {
            continue;
        }
        for (xmlAttr* atributo = no->properties; atributo != nullptr; atributo = atributo->next) {
            const std::string_view nome = texto(atributo->name);
            if (atributo->ns == nullptr && (nome == "Id" || nome == "ID" || nome == "id")) {
                const XmlCharPtr valor(xmlNodeListGetString(doc, atributo->children, 1));
                if (valor && xmlAddID(nullptr, doc, valor.get(), atributo) == nullptr) {
                    throw std::runtime_error(std::string("Id repetido: ") + texto(valor.get()));
                }
            }
        }
        registrarIds(doc, no->children);
    }
}

std::vector<std::uint8_t> deBase64(std::string_view entrada) {
    std::string limpo;
    for (char c : entrada) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            limpo.push_back(c);
        }
    }
    std::vector<std::uint8_t> bytes(limpo.size() / 4 * 3 + 3);
    const int escritos = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(limpo.data()),
                                         static_cast<int>(limpo.size()));
    if (escritos < 0) {
        return {};
    }
    std::size_t tamanho = static_cast<std::size_t>(escritos);
    tamanho -= limpo.ends_with("==") ? 2 : (limpo.ends_with("=") ? 1 : 0);
    bytes.resize(tamanho);
    return bytes;
}

// The default keys manager reads the system trust store when it is built, tens of milliseconds;
// certificates are not judged here and verifying never changes the manager, so each thread keeps one.
xmlSecKeysMngr* gerenteDeChaves() {
    thread_local const KeysMngrPtr gerente = [] {
        KeysMngrPtr novo(xmlSecKeysMngrCreate());
        if (!novo || xmlSecCryptoAppDefaultKeysMngrInit(novo.get()) < 0) {
            throw std::runtime_error("gerenciador de chaves do xmlsec indisponível");
        }
        return novo;
    }();
    return gerente.get();
}

// The public key of a certificate in DER. OpenSSL 3.0 builds its chain of provider decoders anew
// for every public key it decodes (about half of a verification), and the documents one checks come
// signed with the same few certificates, so each thread keeps the key of the last one: looked up by
// the certificate's exact bytes, it is only the parsed key; the signature is checked on every call.
EVP_PKEY* chavePublicaDe(std::span<const std::uint8_t> der) {
    struct Ultima {
        std::vector<std::uint8_t> der;
        X509Ptr certificado;
    };
    thread_local Ultima ultima;
    if (ultima.certificado && std::ranges::equal(ultima.der, der)) {
        return X509_get0_pubkey(ultima.certificado.get());
    }
    const unsigned char* cursor = der.data();
    X509Ptr certificado(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificado || cursor != der.data() + der.size()) {
        return nullptr;
    }
    ultima.der.assign(der.begin(), der.end());
    ultima.certificado = std::move(certificado);
    return X509_get0_pubkey(ultima.certificado.get());
}

// The key of the certificate as an xmlsec key; none when the bytes are not a certificate. Given to
// the signature context, it spares xmlsec's KeyInfo reading, which decodes the certificate and copies
// it twice, each copy decoding its public key again. The key verified is then always the one of the
// certificate reported, even when KeyInfo carries more than one.
XmlSecKeyPtr chaveDoCertificado(std::span<const std::uint8_t> der) {
    EVP_PKEY* publica = chavePublicaDe(der);
    if (publica == nullptr || EVP_PKEY_up_ref(publica) != 1) {
        return nullptr;
    }
    xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(publica);
    if (dados == nullptr) {
        EVP_PKEY_free(publica);
        return nullptr;
    }
    XmlSecKeyPtr chave(xmlSecKeyCreate());
    if (!chave || xmlSecKeySetValue(chave.get(), dados) < 0) {
        xmlSecKeyDataDestroy(dados);
        return nullptr;
    }
    return chave;
}

}  // namespace

VerificacaoAssinatura XmlSigner::verificar(std::string_view xmlAssinado) {
    VerificacaoAssinatura resultado;
    try {
        iniciarXmlsec();
        XmlDocPtr doc(xmlReadMemory(xmlAssinado.data(), static_cast<int>(xmlAssinado.size()), nullptr,
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!doc) {
            resultado.detalhe = "XML malformado";
            return resultado;
        }
        if (doc->intSubset != nullptr) {
            resultado.detalhe = "XML com DTD não é aceito";
            return resultado;
        }
        xmlNode* raiz = xmlDocGetRootElement(doc.get());
        xmlNode* alvo = raiz ? primeiroFilhoElemento(raiz) : nullptr;
        xmlNode* assinatura = raiz ? filhoAssinatura(raiz) : nullptr;
        if (alvo == nullptr || assinatura == nullptr) {
            resultado.detalhe = "assinatura não encontrada como filha do elemento raiz";
            return resultado;
        }
        if (xmlNode* certificado = descendente(assinatura, {"KeyInfo", "X509Data", "X509Certificate"})) {
            const XmlCharPtr conteudo(xmlNodeGetContent(certificado));
            resultado.certificadoDer = deBase64(conteudo ? texto(conteudo.get()) : "");
        }
        registrarIds(doc.get(), raiz);

        ListaPtr transformacoes(xmlSecPtrListCreate(xmlSecTransformIdListId));
        if (!transformacoes) {
            throw std::runtime_error("lista de transformações do xmlsec indisponível");
        }
        for (auto id : {xmlSecTransformEnvelopedId, xmlSecTransformExclC14NId, xmlSecTransformInclC14NId,
                        xmlSecTransformSha256Id, xmlSecTransformSha1Id}) {
            xmlSecPtrListAdd(transformacoes.get(), const_cast<void*>(static_cast<const void*>(id)));
        }
        DSigCtxPtr contexto(xmlSecDSigCtxCreate(gerenteDeChaves()));
        if (!contexto) {
            throw std::runtime_error("contexto de assinatura do xmlsec indisponível");
        }
        // The key is the one of the certificate in KeyInfo; who issued it is not judged here.
        contexto->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
        // Documents come from outside: references only within the document, no key fetched
        // from elsewhere, and only the algorithms of the national layout.
        contexto->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
        contexto->keyInfoReadCtx.maxRetrievalMethodLevel = 0;
        for (auto id : {xmlSecKeyDataX509Id, xmlSecKeyDataRsaId}) {
            xmlSecPtrListAdd(&contexto->keyInfoReadCtx.enabledKeyData,
                             const_cast<void*>(static_cast<const void*>(id)));
        }
        for (auto id : {xmlSecTransformExclC14NId, xmlSecTransformInclC14NId, xmlSecTransformRsaSha256Id,
                        xmlSecTransformRsaSha1Id}) {
            xmlSecPtrListAdd(&contexto->transformCtx.enabledTransforms,
                             const_cast<void*>(static_cast<const void*>(id)));
        }
        contexto->enabledReferenceTransforms = transformacoes.release();  // the context frees it
        // Without a readable certificate, xmlsec reads KeyInfo itself (and says what is wrong).
        contexto->signKey = chaveDoCertificado(resultado.certificadoDer).release();  // the context frees it
        ultimoErroXmlsec.clear();
        if (xmlSecDSigCtxVerify(contexto.get(), assinatura) < 0) {
            resultado.detalhe = "assinatura ilegível: " + ultimoErroXmlsec;
            return resultado;
        }
        const auto referencias = xmlSecPtrListGetSize(&contexto->signedInfoReferences);
        if (referencias != 1) {
            resultado.detalhe = "a assinatura deve ter exatamente uma Reference";
            return resultado;
        }
        const auto* referencia =
            static_cast<xmlSecDSigReferenceCtx*>(xmlSecPtrListGetItem(&contexto->signedInfoReferences, 0));
        resultado.referencia = referencia->uri ? texto(referencia->uri) : "";
        const auto id = idDe(alvo);
        if (!id || resultado.referencia != "#" + *id) {
            resultado.detalhe = "a Reference não aponta para o elemento " + std::string(nomeLocal(alvo));
            return resultado;
        }
        if (contexto->status != xmlSecDSigStatusSucceeded) {
            resultado.detalhe = "assinatura ou digest não conferem";
            return resultado;
        }
        resultado.valida = true;
    } catch (const std::exception& erro) {
        resultado.valida = false;
        resultado.detalhe = erro.what();
    }
    return resultado;
}

std::string assinatura_xml::assinarPelaArvore(const PemKeyInfo& chave, std::string_view normalizado,
                                              std::string_view nomeRaiz, std::string_view nomeAssinado) {
    const XmlDocPtr documento = analisar(normalizado);
    xmlNode* raiz = xmlDocGetRootElement(documento.get());
    if (raiz == nullptr || nomeLocal(raiz) != nomeRaiz) {
        throw std::runtime_error("elemento raiz " + std::string(nomeRaiz) + " não encontrado");
    }
    xmlNode* assinado = primeiroFilhoElemento(raiz, nomeAssinado);
    if (assinado == nullptr) {
        throw std::runtime_error("elemento " + std::string(nomeAssinado) + " não encontrado");
    }
    const auto id = idDe(assinado);
    if (!id) {
        throw std::runtime_error("elemento " + std::string(nomeAssinado) + " sem atributo Id");
    }
    const std::string uri = "#" + *id;
    const std::string digest = digestC14n(documento.get(), assinado);
    const auto valor = chave.assinarRsaSha256(signedInfoCanonico(uri, digest));
    const std::string valorBase64 = base64(valor);

    XmlWriter saida(normalizado.size() + 4096);
    saida.bruto(declaracaoDe(normalizado));
    for (const xmlNode* no = documento->children; no != nullptr; no = no->next) {
        if (no == raiz) {
            escreverElemento(saida, raiz,
                             [&] { escreverAssinatura(saida, chave, uri, digest, valorBase64); });
        } else {
            escreverOutro(saida, no);
        }
    }
    return std::move(saida).concluir();
}

}  // namespace quenora
