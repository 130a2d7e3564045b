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

}  // namespace quenora::teste
