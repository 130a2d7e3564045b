// The sandbox refuses, with E1235 as the national API does, a DPS whose single-line fields
// carry what the builder used to let through; the same text, as the rule makes it, is issued.
#include <gtest/gtest.h>

#include "contexto_sefin.h"
#include "core/utils/texto_sefin.h"
#include "dps_assinada.h"
#include "services/certificados/pem_key_info.h"
#include "services/certificados/xml_signer.h"
#include "services/sefin/sefin_service.h"
#include "support/casos_texto_sefin.h"

namespace quenora::teste {
namespace {

constexpr const char* kMarcador = "MARCADORDOCOMPLEMENTO";

std::string escaparXml(const std::string& texto) {
    std::string saida;
    for (char c : texto) {
        switch (c) {
            case '&':
                saida += "&amp;";
                break;
            case '<':
                saida += "&lt;";
                break;
            case '>':
                saida += "&gt;";
                break;
            case '\r':
                saida += "&#13;";
                break;
            default:
                saida += c;
        }
    }
    return saida;
}

// A signed DPS whose complement is `complemento` exactly as given (no rule applied).
std::string dpsComComplemento(std::int64_t numero, const std::string& complemento) {
    DpsDados dados = dpsDoTitular(numero);
    dados.tomadorComplemento = kMarcador;
    std::string xml = DpsBuilder().build(dados);
    xml.replace(xml.find(kMarcador), std::string(kMarcador).size(), escaparXml(complemento));
    const KeyMaterial material = materialDoTitular();
    return XmlSigner().sign(PemKeyInfo(material.privateKeyPem.texto(), material.certificateDer), xml);
}

using TextoColadoSandboxTest = ComSandbox;

TEST_F(TextoColadoSandboxTest, RawPastedTextIsRefusedWithE1235AndTheRuleMakesItAcceptable) {
    configurarTitular();
    SefinService service(client, nullptr);
    std::int64_t numero = 400;
    for (const auto& caso : casosTextoColado()) {
        SCOPED_TRACE(caso.nome);
        const auto normalizada = texto_sefin::normalizarLinha(caso.colado);
        const bool mudou = normalizada.valor != caso.colado;
        if (caso.esperado && !mudou) {
            continue;  // typed text: nothing to compare
        }
        // What was sent before the rule existed: refused unless already within the pattern (a
        // no-break space is U+00A0, inside the range).
        const EmissaoResult cru = service.emitir(dpsComComplemento(++numero, caso.colado));
        if (texto_sefin::linhaAceita(caso.colado)) {
            EXPECT_TRUE(cru.sucesso);
        } else {
            ASSERT_FALSE(cru.sucesso);
            ASSERT_TRUE(cru.erros && !cru.erros->empty());
            EXPECT_EQ(cru.erros->front().codigo, "E1235") << cru.erros->front().descricao;
        }
        // What is sent now.
        if (caso.esperado) {
            const EmissaoResult regra = service.emitir(dpsComComplemento(++numero, normalizada.valor));
            EXPECT_TRUE(regra.sucesso)
                << (regra.erros && !regra.erros->empty() ? regra.erros->front().descricao : "");
        }
    }
}

}  // namespace
}  // namespace quenora::teste
