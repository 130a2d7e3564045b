#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/certificados/pem_key_info.h"

namespace quenora {

// Result of checking an enveloped signature with the certificate carried in its KeyInfo.
struct VerificacaoAssinatura {
    bool valida = false;
    std::string detalhe;                       // why it failed (empty when valid)
    std::string referencia;                    // the Reference URI ("#" + Id)
    std::vector<std::uint8_t> certificadoDer;  // the certificate of the KeyInfo
};

// Adds the enveloped XML signature the national API requires to a DPS (`sign`) or to a
// cancellation event request (`signEvento`): one Reference to the root's infDPS/infPedReg by
// its Id, enveloped-signature + exclusive C14N (no comments), SHA-256 digest, RSA-SHA256,
// KeyInfo with the signing certificate only, a default-namespace Signature appended as the
// root's last child. The output keeps the input's XML declaration and is written with
// XmlWriter's rules; the four empty signature elements use the empty-element form.
// Failures are SefinException with the error's text as detail. Stateless.
class XmlSigner {
  public:
    std::string sign(std::span<const std::uint8_t> certificateDer, std::string_view privateKeyPem,
                     std::string_view xmlDps) const;
    std::string signEvento(std::span<const std::uint8_t> certificateDer, std::string_view privateKeyPem,
                           std::string_view xmlEvento) const;

    // The same with a key parsed beforehand (several documents with one key).
    std::string sign(const PemKeyInfo& chave, std::string_view xmlDps) const;
    std::string signEvento(const PemKeyInfo& chave, std::string_view xmlEvento) const;

    // Verifies the signature that is a child of the root of a signed DPS, event request or
    // NFS-e, with the certificate in its KeyInfo (the chain is not judged here). Valid only
    // when the signature holds and its single Reference points at the root's first child
    // element by Id. Never throws for a bad document: the result says why.
    static VerificacaoAssinatura verificar(std::string_view xml);
};

}  // namespace quenora
