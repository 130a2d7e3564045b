#include "support/esquema_teste.h"

#include <string>

#include "esquema_nfse.h"

namespace quenora::teste {

namespace {

// The signer appends Signature as the root's last child; before signing, a placeholder stands there.
std::string comLugarDaAssinatura(std::string_view xml) {
    std::string documento(xml);
    if (documento.find("<Signature") != std::string::npos) {
        return documento;
    }
    const auto fim = documento.rfind("</");
    if (fim != std::string::npos) {
        documento.insert(fim, R"(<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"/>)");
    }
    return documento;
}

}  // namespace

::testing::AssertionResult segueOLeiaute(std::string_view xml) {
    if (const auto erro = sandbox::EsquemaNfse::padrao().validar(comLugarDaAssinatura(xml))) {
        return ::testing::AssertionFailure() << *erro << "\n" << xml;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quenora::teste
