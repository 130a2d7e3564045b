#pragma once

#include <string>
#include <string_view>

#include "services/certificados/pem_key_info.h"

namespace quenora::assinatura_xml {

// The signature as XmlSigner writes it, through a libxml2 tree: reads any well-formed UTF-8
// document (`xml` without carriage returns). XmlSigner takes it when the one-pass reader
// declines a document; both must give the same bytes.
std::string assinarPelaArvore(const PemKeyInfo& chave, std::string_view xml, std::string_view nomeRaiz,
                              std::string_view nomeAssinado);

}  // namespace quenora::assinatura_xml
