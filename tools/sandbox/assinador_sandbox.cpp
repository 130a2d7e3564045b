/*
 * Turns an XML text into the same text with a signature inserted before the root's closing tag.
 * The constructor loads the PEM certificate and key once, and signing only reads them. Signing
 * takes two passes: the target element is canonicalised and hashed, and that hash goes into
 * SignedInfo; then the document with the Signature in place is parsed again, so that SignedInfo
 * can itself be canonicalised and signed. A marker holds the place of the signature value until
 * the last step. Failures detected here are thrown as std::runtime_error.
 */
#include "assinador_sandbox.h"

#include <libxml/c14n.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "services/arquivos/xml_nfse_p.h"
#include "services/certificados/openssl_raii.h"
#include "services/fiscal/xml_writer.h"
#include "services/sefin/gzip_base64.h"

namespace quenora::sandbox {

namespace {

constexpr std::string_view kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view kEnvelopada = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
// Stands in SignatureValue until the real value exists. Base64 text has no hyphen, so the
// certificate written after it cannot contain it and a search from the end finds the right place.
constexpr std::string_view kMarcador = "SIGNATURE-VALUE-PENDING";

// Binary mode keeps the bytes as stored. An empty file gives an empty string, which the PEM
// readers then reject.
std::string lerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        throw std::runtime_error("não foi possível ler " + arquivo.string());
    }
    std::ostringstream conteudo;
    conteudo << entrada.rdbuf();
    return conteudo.str();
}

// Closing an output buffer also frees it, so the buffer is released when canonicalisation throws
// as well.
struct LiberaBuffer {
    void operator()(xmlOutputBuffer* b) const noexcept { xmlOutputBufferClose(b); }
};

// Node-set of the subtree of the element given as user data (namespace nodes belong to
// the element that carries them in the axis).
int noSubarvore(void* dados, xmlNodePtr no, xmlNodePtr pai) {
    const auto* alvo = static_cast<const xmlNode*>(dados);
    // A namespace node is an xmlNs, which has no parent link, so its walk starts at the element
    // passed beside it.
    const xmlNode* atual = (no == nullptr || no->type == XML_NAMESPACE_DECL) ? pai : no;
    for (; atual != nullptr; atual = atual->parent) {
        // The target belongs to its own subtree; a walk that passes the top of the tree without
        // meeting it leaves the node out.
        if (atual == alvo) {
            return 1;
        }
    }
    return 0;
}

// Canonical bytes of one element and its descendants, in exclusive form. The 0 argument drops
// comments, so they count neither for the digest nor for the signature.
std::string canonico(xmlDoc* doc, xmlNode* elemento) {
    std::unique_ptr<xmlOutputBuffer, LiberaBuffer> buffer(xmlAllocOutputBuffer(nullptr));
    if (!buffer ||
        xmlC14NExecute(doc, noSubarvore, elemento, XML_C14N_EXCLUSIVE_1_0, nullptr, 0, buffer.get()) < 0) {
        throw std::runtime_error("falha na canonicalização");
    }
    const xmlChar* conteudo = xmlOutputBufferGetContent(buffer.get());
    return std::string(reinterpret_cast<const char*>(conteudo), xmlOutputBufferGetSize(buffer.get()));
}

// Skips the text nodes that indentation leaves between tags.
xmlNode* primeiroElemento(xmlNode* pai) {
    for (xmlNode* n = pai->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            return n;
        }
    }
    return nullptr;
}

xmlNode* filhoChamado(xmlNode* pai, std::string_view nome) {
    for (xmlNode* n = pai->children; n != nullptr; n = n->next) {
        if (xmlnfse::casaNome(n, nome)) {
            return n;
        }
    }
    return nullptr;
}

std::string sha256Base64(const std::string& dados) {
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), hash);
    return codificarBase64(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
}

}  // namespace

// Kept out of the header so that its users need no OpenSSL types. The certificate is encoded once
// and reused in each KeyInfo.
struct AssinadorSandbox::Chave {
    openssl::EvpPkeyPtr chave;
    std::string certificadoBase64;
};

AssinadorSandbox::AssinadorSandbox(const std::filesystem::path& certificadoPem,
                                   const std::filesystem::path& chavePem)
    : _chave(std::make_unique<Chave>()) {
    const std::string certificado = lerArquivo(certificadoPem);
    // The memory BIO reads the string in place without copying it, so the string must outlive the
    // BIO.
    openssl::BioPtr bioCert(BIO_new_mem_buf(certificado.data(), static_cast<int>(certificado.size())));
    openssl::X509Ptr x509(PEM_read_bio_X509(bioCert.get(), nullptr, nullptr, nullptr));
    if (!x509) {
        throw std::runtime_error("certificado ilegível: " + certificadoPem.string());
    }
    // Starting from null makes i2d_X509 allocate the DER buffer itself, which is why OPENSSL_free
    // has to release it.
    unsigned char* der = nullptr;
    const int tamanho = i2d_X509(x509.get(), &der);
    if (tamanho <= 0) {
        throw std::runtime_error("certificado sem DER");
    }
    _chave->certificadoBase64 =
        codificarBase64(std::string_view(reinterpret_cast<const char*>(der), tamanho));
    OPENSSL_free(der);

    const std::string chave = lerArquivo(chavePem);
    openssl::BioPtr bioChave(BIO_new_mem_buf(chave.data(), static_cast<int>(chave.size())));
    // With no passphrase callback, OpenSSL's default one would prompt for an encrypted key, so the
    // file should hold an unencrypted one.
    _chave->chave.reset(PEM_read_bio_PrivateKey(bioChave.get(), nullptr, nullptr, nullptr));
    if (!_chave->chave) {
        throw std::runtime_error("chave privada ilegível: " + chavePem.string());
    }
}

// Defined here because unique_ptr can only delete Chave where the type is complete.
AssinadorSandbox::~AssinadorSandbox() = default;

// The input must have an unprefixed root with a separate closing tag, and its first child element
// must carry an Id. It must not already hold a Signature under the root, since the later lookup
// takes the first one.
std::string AssinadorSandbox::assinar(std::string_view xml) const {
    auto doc = xmlnfse::lerXml(xml);
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    xmlNode* alvo = primeiroElemento(raiz);
    if (alvo == nullptr) {
        throw std::runtime_error("documento sem elemento a assinar");
    }
    xmlChar* id = xmlGetProp(alvo, reinterpret_cast<const xmlChar*>("Id"));
    if (id == nullptr) {
        throw std::runtime_error("elemento assinado sem Id");
    }
    // A same-document reference: Id "N1" becomes "#N1". The Id is copied before libxml's string is
    // freed.
    const std::string referencia = "#" + std::string(reinterpret_cast<const char*>(id));
    xmlFree(id);
    // Hashed before the Signature exists. The Signature becomes a sibling of this element, so
    // inserting it leaves the digest valid.
    const std::string digest = sha256Base64(canonico(doc.get(), alvo));

    XmlWriter assinatura;
    assinatura.iniciarElemento("Signature");
    assinatura.atributo("xmlns", kDsig);
    assinatura.iniciarElemento("SignedInfo");
    assinatura.iniciarElemento("CanonicalizationMethod");
    assinatura.atributo("Algorithm", kExcC14n);
    // The short empty tag does not affect the signature, because canonicalisation writes it as a
    // start and end pair.
    assinatura.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    assinatura.iniciarElemento("SignatureMethod");
    assinatura.atributo("Algorithm", kRsaSha256);
    assinatura.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    assinatura.iniciarElemento("Reference");
    assinatura.atributo("URI", referencia);
    assinatura.iniciarElemento("Transforms");
    for (const auto algoritmo : {kEnvelopada, kExcC14n}) {
        assinatura.iniciarElemento("Transform");
        assinatura.atributo("Algorithm", algoritmo);
        assinatura.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    }
    assinatura.encerrarElemento();
    assinatura.iniciarElemento("DigestMethod");
    assinatura.atributo("Algorithm", kSha256);
    assinatura.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    assinatura.elementoComTexto("DigestValue", digest);
    assinatura.encerrarElemento();  // Reference
    assinatura.encerrarElemento();  // SignedInfo
    assinatura.elementoComTexto("SignatureValue", kMarcador);
    assinatura.iniciarElemento("KeyInfo");
    assinatura.iniciarElemento("X509Data");
    assinatura.elementoComTexto("X509Certificate", _chave->certificadoBase64);
    assinatura.encerrarElemento();
    assinatura.encerrarElemento();
    assinatura.encerrarElemento();  // Signature

    // The Signature is inserted into the text rather than the tree, so the caller's bytes stay as
    // they were. Searching from the end skips inner elements with the root's name.
    std::string documento(xml);
    const std::string fimRaiz = "</" + std::string(reinterpret_cast<const char*>(raiz->name)) + ">";
    const auto posicao = documento.rfind(fimRaiz);
    if (posicao == std::string::npos) {
        throw std::runtime_error("fim do elemento raiz não encontrado");
    }
    documento.insert(posicao, std::move(assinatura).concluir());

    // SignedInfo is canonicalised in its place in the final document.
    auto docAssinado = xmlnfse::lerXml(documento);
    xmlNode* signature = filhoChamado(xmlDocGetRootElement(docAssinado.get()), "Signature");
    xmlNode* signedInfo = signature != nullptr ? filhoChamado(signature, "SignedInfo") : nullptr;
    if (signedInfo == nullptr) {
        throw std::runtime_error("SignedInfo não encontrado");
    }
    const std::string canonicoSignedInfo = canonico(docAssinado.get(), signedInfo);

    openssl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t tamanho = 0;
    // The call with a null output only asks for the size: 256 bytes for a 2048-bit RSA key. The
    // key must be RSA to agree with the algorithm named in SignatureMethod.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, _chave->chave.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &tamanho,
                       reinterpret_cast<const unsigned char*>(canonicoSignedInfo.data()),
                       canonicoSignedInfo.size()) != 1) {
        throw std::runtime_error("falha ao assinar: " + openssl::errosPendentes());
    }
    std::vector<unsigned char> valor(tamanho);
    // Fills the buffer and sets the length actually written, which is the one encoded below.
    if (EVP_DigestSign(ctx.get(), valor.data(), &tamanho,
                       reinterpret_cast<const unsigned char*>(canonicoSignedInfo.data()),
                       canonicoSignedInfo.size()) != 1) {
        throw std::runtime_error("falha ao assinar: " + openssl::errosPendentes());
    }
    const std::string valorBase64 =
        codificarBase64(std::string_view(reinterpret_cast<const char*>(valor.data()), tamanho));
    // SignatureValue lies outside SignedInfo, so replacing the marker does not change the signed
    // bytes.
    documento.replace(documento.rfind(kMarcador), kMarcador.size(), valorBase64);
    return documento;
}

}  // namespace quenora::sandbox
