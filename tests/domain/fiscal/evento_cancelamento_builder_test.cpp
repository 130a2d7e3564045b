#include "services/fiscal/evento_cancelamento_builder.h"

#include <gtest/gtest.h>

#include "support/ambiente_teste.h"

namespace quenora {
namespace {

using namespace std::chrono;

const std::string kChave = "42054072211222333000181000000000005725031234567890";

EventoCancelamentoDados dados() {
    return {.chaveAcesso = kChave,
            .ambiente = 2,
            .cnpjAutor = "11222333000181",
            .motivo = "Erro no valor & na descrição <x>",
            .codigoMotivo = 9,
            .numeroPedido = 1};
}

std::shared_ptr<const Relogio> relogioEm(sys_seconds instante) {
    return std::make_shared<RelogioFixo>(instante, -3h);
}

TEST(EventoCancelamentoBuilderTest, IdentificadorDoPedido) {
    const auto id = EventoCancelamentoBuilder::_gerarIdInfPedReg(dados());
    EXPECT_EQ(id, "PRE" + kChave + "101001");
    EXPECT_EQ(id.size(), 59u);
    auto segundo = dados();
    segundo.numeroPedido = 12;
    EXPECT_TRUE(EventoCancelamentoBuilder::_gerarIdInfPedReg(segundo).ends_with("101012"));
}

TEST(EventoCancelamentoBuilderTest, DocumentoByteAByte) {
    const EventoCancelamentoBuilder builder{relogioEm(sys_days{2025y / March / 10} + 17h + 5min + 9s)};
    const std::string esperado =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<pedRegEvento versao=\"1.00\" xmlns=\"http://www.sped.fazenda.gov.br/nfse\">"
        "<infPedReg Id=\"PRE" +
        kChave +
        "101001\"><tpAmb>2</tpAmb><verAplic>1.0.0</verAplic><dhEvento>2025-03-10T14:05:09-03:00</dhEvento>"
        "<CNPJAutor>11222333000181</CNPJAutor><chNFSe>" +
        kChave +
        "</chNFSe><e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>9</cMotivo>"
        "<xMotivo>Erro no valor &amp; na descrição &lt;x></xMotivo></e101101></infPedReg></pedRegEvento>";
    const auto xml = builder.build(dados());
    EXPECT_EQ(xml, esperado);

    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "evento.xml", xml);
    const auto lint = teste::executar("xmllint --noout " + teste::aspas((pasta / "evento.xml").string()));
    EXPECT_EQ(lint.codigo, 0) << lint.erro;
}

TEST(EventoCancelamentoBuilderTest, DuasMontagensUmSegundoDepoisSoDiferemNaHora) {
    const sys_seconds instante = sys_days{2025y / March / 10} + 17h + 5min + 9s;
    auto primeiro = EventoCancelamentoBuilder{relogioEm(instante)}.build(dados());
    const auto segundo = EventoCancelamentoBuilder{relogioEm(instante + 1s)}.build(dados());
    const auto pos = primeiro.find("14:05:09-03:00");
    ASSERT_NE(pos, std::string::npos);
    primeiro.replace(pos, 8, "14:05:10");
    EXPECT_EQ(primeiro, segundo);
}

}  // namespace
}  // namespace quenora
