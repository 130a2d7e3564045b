// The pipeline (the issuing screen's and the CLI's) refuses a DPS the API would refuse before
// anything is sent: an IBGE code outside the shipped table, a description with nothing visible.
#include <gtest/gtest.h>

#include <functional>

#include "cenario_emissao.h"

namespace quenora::teste {
namespace {

using DadosRecusadosAntesDoEnvio = ComSandbox;

TEST_F(DadosRecusadosAntesDoEnvio, NadaEEnviadoEANotaDizPorque) {
    struct Caso {
        const char* nome;
        std::function<void(Cenario&, EmissaoInput&)> alterar;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"local da prestação fora da tabela",
         [](Cenario&, EmissaoInput& e) { e.codigoMunicipioIbgePrestacao = "4205499"; },
         "Código IBGE do local da prestação (4205499) não consta na tabela de municípios do IBGE. Confira o "
         "código."},
        // Stored before the repository checked the table: an old database may still hold one.
        {"tomador de município inexistente",
         [](Cenario& c, EmissaoInput& e) {
             const auto dados = TomadoresCompanion::insert(c.empresas->obterAtiva().value().id, "52998224725",
                                                           1, "MARIA DA SILVA", "RUA A", "1", "CENTRO",
                                                           "3550309", "01310100", "SP");
             e.tomadorId = c.db->insert(c.db->tomadores(), dados.valores());
         },
         "Código IBGE do município do tomador (3550309) não consta na tabela de municípios do IBGE. Confira "
         "o "
         "código."},
        {"descrição só com invisíveis",
         [](Cenario&, EmissaoInput& e) { e.descricaoServico = "\u200B\u00A0\u2060\uFEFF"; },
         "Descrição do serviço é obrigatória: o texto informado está em branco ou só tem caracteres "
         "invisíveis."},
    };
    const auto tomador = prepararEmissao();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EmissaoInput entrada = cenario->entrada(tomador);
        caso.alterar(*cenario, entrada);

        const EmissaoOutput saida = cenario->emissao->emitir(entrada);

        EXPECT_FALSE(saida.sucesso);
        ASSERT_FALSE(saida.erros.empty());
        EXPECT_EQ(saida.erros.front(), "Erro ao montar/assinar DPS: " + caso.mensagem);
        ASSERT_TRUE(saida.notaId.has_value());
        EXPECT_EQ(cenario->nota(*saida.notaId).motivoRejeicaoMsg, saida.erros.front());
    }
    EXPECT_TRUE(dpsRecebidas().empty());
    EXPECT_TRUE(emitidas().empty());
}

}  // namespace
}  // namespace quenora::teste
