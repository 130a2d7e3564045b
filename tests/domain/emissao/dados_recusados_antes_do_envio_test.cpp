// The pipeline (the issuing screen's and the CLI's) refuses a DPS the API would refuse before
// anything is sent: an IBGE code outside the shipped table, a description with nothing visible.
#include <gtest/gtest.h>

#include <functional>

#include "cenario_emissao.h"
#include "core/formatters/numero_nota.h"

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

// The layout's CNPJ is still numeric: a customer with an alphanumeric CNPJ is refused before the
// note is numbered, so no draft holds a DPS number that was never sent.
TEST_F(DadosRecusadosAntesDoEnvio, TomadorComCnpjAlfanumericoNaoGastaNumero) {
    const auto tomador = prepararEmissao();
    const auto dados =
        TomadoresCompanion::insert(cenario->empresas->obterAtiva().value().id, "12ABC34501DE35", 2,
                                   "ALFA NOVA LTDA", "RUA A", "1", "CENTRO", "3550308", "01310100", "SP");
    EmissaoInput entrada = cenario->entrada(tomador);
    entrada.tomadorId = cenario->tomadores->inserir(dados);

    const EmissaoOutput recusada = cenario->emissao->emitir(entrada);

    EXPECT_FALSE(recusada.sucesso);
    EXPECT_FALSE(recusada.notaId.has_value());
    ASSERT_FALSE(recusada.erros.empty());
    EXPECT_EQ(
        recusada.erros.front(),
        "O tomador ALFA NOVA LTDA tem CNPJ alfanumérico (12.ABC.345/01DE-35), que o leiaute nacional da "
        "NFS-e ainda não aceita. A nota não foi enviada.");
    EXPECT_TRUE(dpsRecebidas().empty());

    const EmissaoOutput emitida = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_TRUE(emitida.sucesso) << (emitida.erros.empty() ? "" : emitida.erros.front());
    EXPECT_EQ(cenario->nota(*emitida.notaId).numeroDps, 1);
}

// A note already issued (settled meanwhile by a lookup or a sync) is never sent again: the
// answer names it, where it used to be an internal status-transition error.
TEST_F(DadosRecusadosAntesDoEnvio, NotaJaEmitidaNaoEReenviada) {
    const auto tomador = prepararEmissao();
    const EmissaoOutput emitida = cenario->emissao->emitir(cenario->entrada(tomador));
    ASSERT_TRUE(emitida.sucesso) << (emitida.erros.empty() ? "" : emitida.erros.front());
    const auto numero = NumeroNota::daChave(cenario->nota(*emitida.notaId).chaveAcesso.value()).value();
    for (const auto& [status, rotulo] :
         std::vector<std::pair<int, std::string>>{{2, "Autorizada"}, {4, "Cancelada"}, {5, "Substituída"}}) {
        cenario->db->execute("UPDATE notas SET status = ? WHERE id = ?",
                             {std::int64_t{status}, *emitida.notaId});
        EmissaoInput entrada = cenario->entrada(tomador);
        entrada.notaId = emitida.notaId;

        const EmissaoOutput reenvio = cenario->emissao->emitir(entrada);

        EXPECT_FALSE(reenvio.sucesso);
        ASSERT_FALSE(reenvio.erros.empty());
        EXPECT_EQ(reenvio.erros.front(),
                  "NFS-e nº " + numero + " já está " + rotulo + " no Sistema Nacional; nada foi enviado.");
        EXPECT_EQ(cenario->nota(*emitida.notaId).status, status);
    }
    EXPECT_EQ(dpsRecebidas().size(), 1u);
}

}  // namespace
}  // namespace quenora::teste
