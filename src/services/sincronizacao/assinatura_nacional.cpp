/*
 * Checks that a document's signature holds and that its signing certificate chains to a fixed set
 * of trusted ones. The constructor loads that set from PEM text into an OpenSSL store. For each
 * document, recusa first has XmlSigner verify the signature, then judges the certificate obtained
 * from that step against the store, and returns the reason for a refusal as text.
 */
#include "services/sincronizacao/assinatura_nacional.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "core/errors/app_exception.h"
#include "services/certificados/openssl_raii.h"
#include "services/certificados/xml_signer.h"

namespace quenora {

namespace {

using X509StorePtr = std::unique_ptr<X509_STORE, openssl::Liberador<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, openssl::Liberador<X509_STORE_CTX_free>>;

}  // namespace

struct AssinaturaNacional::Confiaveis {
    X509StorePtr loja{X509_STORE_new()};
};

AssinaturaNacional::AssinaturaNacional(std::string_view pemsConfiaveis)
    : _confiaveis(std::make_unique<Confiaveis>()) {
    openssl::BioPtr bio(BIO_new_mem_buf(pemsConfiaveis.data(), static_cast<int>(pemsConfiaveis.size())));
    if (!_confiaveis->loja || !bio) {
        throw SefinException(
            "Não foi possível carregar os certificados confiáveis do Sistema Nacional NFS-e.",
            {.detail = openssl::errosPendentes()});
    }
    int lidos = 0;
    // Reads until the reader returns null. The store takes its own reference to each certificate,
    // so certificado can release its own at the end of each turn.
    while (openssl::X509Ptr certificado{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
        if (X509_STORE_add_cert(_confiaveis->loja.get(), certificado.get()) != 1) {
            throw SefinException(
                "Não foi possível carregar os certificados confiáveis do Sistema Nacional NFS-e.",
                {.detail = openssl::errosPendentes()});
        }
        ++lidos;
    }
    ERR_clear_error();  // the reader ends on "no start line"
    if (lidos == 0) {
        throw SefinException(
            "Não foi possível carregar os certificados confiáveis do Sistema Nacional NFS-e.",
            {.detail = "nenhum certificado no PEM"});
    }
}

// Defined here because unique_ptr needs the complete Confiaveis to delete it, and the header only
// declares that type.
AssinaturaNacional::~AssinaturaNacional() = default;

std::optional<std::string> AssinaturaNacional::recusa(
    std::string_view xml, std::optional<std::chrono::sys_seconds> assinadoEm) const {
    const VerificacaoAssinatura verificacao = XmlSigner::verificar(xml);
    if (!verificacao.valida) {
        return "assinatura inválida (" + verificacao.detalhe + ")";
    }
    // d2i_X509 advances the pointer it is given, so it works on this local one.
    const unsigned char* der = verificacao.certificadoDer.data();
    openssl::X509Ptr certificado(
        d2i_X509(nullptr, &der, static_cast<long>(verificacao.certificadoDer.size())));
    X509StoreCtxPtr contexto(X509_STORE_CTX_new());
    // The null last argument supplies no extra intermediate certificates, so the chain has to be
    // built from the store.
    if (!certificado || !contexto ||
        X509_STORE_CTX_init(contexto.get(), _confiaveis->loja.get(), certificado.get(), nullptr) != 1) {
        ERR_clear_error();
        return std::string("certificado da assinatura ilegível");
    }
    if (assinadoEm) {
        X509_STORE_CTX_set_time(contexto.get(), 0,
                                static_cast<time_t>(assinadoEm->time_since_epoch().count()));
    }
    if (X509_verify_cert(contexto.get()) != 1) {
        const int erro = X509_STORE_CTX_get_error(contexto.get());
        // OpenSSL keeps its error queue per thread; entries left here could surface in the detail
        // of a later, unrelated failure.
        ERR_clear_error();
        return std::string(
                   "assinatura feita por certificado fora da cadeia confiável do Sistema Nacional (") +
               X509_verify_cert_error_string(erro) + ")";
    }
    return std::nullopt;
}

}  // namespace quenora
