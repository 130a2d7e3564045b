#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/certificados/key_material.h"
#include "services/fiscal/dps_builder.h"

namespace quenora::teste {

// The sample DPS for the customer company, in the current competência (which the sandbox
// accepts), with text to escape in the description.
DpsDados dpsDoTitular(std::int64_t numero, std::optional<std::string> im = std::nullopt);

// The key material of one of the test PKI's PKCS#12 files.
KeyMaterial materialDoTitular(const std::string& arquivo = "a1-3des.pfx");

// Built with DpsBuilder and signed with XmlSigner.
std::string dpsAssinada(const DpsDados& dados, const std::string& arquivo = "a1-3des.pfx");

// A cancellation request for the access key, signed with the test company's certificate.
std::string cancelamentoAssinado(const std::string& chaveAcesso, int ambiente = 2);

// The cancellation request as built, before signing.
std::string cancelamentoMontado(const std::string& chaveAcesso, int ambiente = 2);

// Any DPS or cancellation request text signed with the test company's certificate: for documents
// shaped by hand, as another program might send them.
std::string assinarDps(const std::string& xml);
std::string assinarEvento(const std::string& xml);

}  // namespace quenora::teste
