/*
 * Builds the cancellation request for one sample note under a fixed clock and compares the result
 * with literal text and with the layout's schema. The tests start from the same sample data and
 * change one member at a time, so a failure points at that member. The clock is handed to the
 * builder at construction, which makes the event time predictable and lets two builds be compared
 * byte by byte.
 */
#include "services/fiscal/evento_cancelamento_builder.h"

#include <gtest/gtest.h>

#include "support/ambiente_teste.h"
#include "support/esquema_teste.h"

namespace quenora {
namespace {

using namespace std::chrono;

const std::string kChave = "42054072211222333000181000000000005725031234567890";

// The reason carries `&`, `<` and `>` on purpose, so that the byte comparison also covers XML
// escaping.
EventoCancelamentoDados dados() {
    return {.chaveAcesso = kChave,
            .ambiente = 2,
            .cnpjAutor = "11222333000181",
            .motivo = "Erro no valor & na descrição <x>",
            .codigoMotivo = 9};
}

std::shared_ptr<const Relogio> relogioEm(sys_seconds instante) {
    return std::make_shared<RelogioFixo>(instante, -3h);
}

TEST(EventoCancelamentoBuilderTest, IdentificadorDoPedido) {
    const auto id = EventoCancelamentoBuilder::_gerarIdInfPedReg(dados());
    EXPECT_EQ(id, "PRE" + kChave + "101101");
    // 3 characters of prefix, 50 of key and 6 of event code make 59.
    EXPECT_EQ(id.size(), 59u);
}

TEST(EventoCancelamentoBuilderTest, DocumentoByteAByte) {
    const EventoCancelamentoBuilder builder{relogioEm(sys_days{2025y / March / 10} + 17h + 5min + 9s)};
    // 17:05:09 UTC at -3h is written as 14:05:09-03:00. In the reason `&` and `<` are escaped
    // while `>` stays as it is, which XML allows in text.
    const std::string esperado =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<pedRegEvento versao=\"1.01\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
        "<infPedReg Id=\"PRE" +
        kChave +
        "101101\"><tpAmb>2</tpAmb><verAplic>1.0.0</verAplic><dhEvento>2025-03-10T14:05:09-03:00</dhEvento>"
        "<CNPJAutor>11222333000181</CNPJAutor><chNFSe>" +
        kChave +
        "</chNFSe><e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>9</cMotivo>"
        "<xMotivo>Erro no valor &amp; na descrição &lt;x></xMotivo></e101101></infPedReg></pedRegEvento>";
    const auto xml = builder.build(dados());
    EXPECT_EQ(xml, esperado);
    EXPECT_TRUE(teste::segueOLeiaute(xml));
}

// The three reasons of the layout, and a justification at both ends of its length.
TEST(EventoCancelamentoBuilderTest, MotivosDoLeiaute) {
    const EventoCancelamentoBuilder builder{relogioEm(sys_days{2025y / March / 10} + 12h)};
    for (const int codigo : {1, 2, 9}) {
        auto d = dados();
        d.codigoMotivo = codigo;
        const auto xml = builder.build(d);
        EXPECT_NE(xml.find("<cMotivo>" + std::to_string(codigo) + "</cMotivo>"), std::string::npos);
        EXPECT_TRUE(teste::segueOLeiaute(xml)) << codigo;
    }
    for (const auto& motivo : {std::string(15, 'a'), std::string(255, 'b')}) {
        auto d = dados();
        d.motivo = motivo;
        EXPECT_TRUE(teste::segueOLeiaute(builder.build(d))) << motivo.size();
    }
    // One character under the minimum: the builder still returns a document and the schema rejects
    // it. This also proves that the schema check can fail, which gives the passes above their
    // meaning.
    auto curto = dados();
    curto.motivo = std::string(14, 'a');
    EXPECT_FALSE(teste::segueOLeiaute(builder.build(curto)));
}

TEST(EventoCancelamentoBuilderTest, DuasMontagensUmSegundoDepoisSoDiferemNaHora) {
    const sys_seconds instante = sys_days{2025y / March / 10} + 17h + 5min + 9s;
    auto primeiro = EventoCancelamentoBuilder{relogioEm(instante)}.build(dados());
    const auto segundo = EventoCancelamentoBuilder{relogioEm(instante + 1s)}.build(dados());
    const auto pos = primeiro.find("14:05:09-03:00");
    // Must stop the test here: `replace` with `npos` would throw `std::out_of_range`.
    ASSERT_NE(pos, std::string::npos);
    // Replaces just the 8 characters of the time, leaving the offset. Equality afterwards means
    // that nothing else in the document varies between builds, such as a counter or a random
    // value.
    primeiro.replace(pos, 8, "14:05:10");
    EXPECT_EQ(primeiro, segundo);
}

}  // namespace
}  // namespace quenora
