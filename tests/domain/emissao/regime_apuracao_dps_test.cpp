// The company's Simples Nacional apportionment regime (regApTribSN) in the DPS the pipeline
// sends, the substituting note's included; the combinations the API refuses (E0166, E0174,
// E0175) stop before anything is numbered or sent.
#include <gtest/gtest.h>

#include "cenario_emissao.h"
#include "core/validators/regime_tributario_validator.h"

namespace quenora::teste {
namespace {

// Changes the company's regime between issues and reads the result back from the DPS the sandbox
// received. The checks look at the sent XML and not at the stored company, because the two may
// differ on purpose, as when a stored regime is left out.
class RegimeApuracaoNaDps : public ComSandbox {
  protected:
    // Only the members set in the companion are written; the others keep their stored value, which
    // the first test relies on when it changes the option alone. An active company must already
    // exist, since value() throws on an empty optional.
    void alterarEmpresa(const EmpresasCompanion& dados) {
        cenario->empresas->atualizar(cenario->empresas->obterAtiva().value().id, dados);
    }

    EmissaoOutput emitir(std::int64_t tomador) {
        const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));
        // A failed issue is reported but does not stop the test, so callers must still check what
        // they read next. The empty() test is needed because front() on an empty vector is
        // undefined.
        EXPECT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
        return saida;
    }
};

TEST_F(RegimeApuracaoNaDps, OsDaEmpresaSoParaMeEpp) {
    const auto tomador = prepararEmissao();
    EmpresasCompanion dois;
    dois.regimeApuracaoSimplesNacional = Nulavel<int>(2);
    alterarEmpresa(dois);
    emitir(tomador);
    ASSERT_EQ(dpsRecebidas().size(), 1u);
    EXPECT_EQ(elemento(dpsRecebidas().back(), "opSimpNac"), "3");
    EXPECT_EQ(elemento(dpsRecebidas().back(), "regApTribSN"), "2");

    // Not an ME/EPP any more: no regApTribSN (E0162), whatever is still stored.
    EmpresasCompanion naoOptante;
    naoOptante.opcaoSimplesNacional = 1;
    alterarEmpresa(naoOptante);
    // Proves that the 2 is still stored. Without this, a missing regApTribSN could just mean that
    // the update had cleared the column.
    ASSERT_EQ(cenario->empresas->obterAtiva()->regimeApuracaoSimplesNacional, 2);
    emitir(tomador);
    ASSERT_EQ(dpsRecebidas().size(), 2u);
    EXPECT_EQ(elemento(dpsRecebidas().back(), "opSimpNac"), "1");
    EXPECT_EQ(elemento(dpsRecebidas().back(), "regApTribSN"), std::nullopt);
}

// The substituting note is a draft sent again through the same pipeline: its DPS carries the
// company's regime as it is when it is sent.
TEST_F(RegimeApuracaoNaDps, ASubstitutaLevaORegimeDaEmpresa) {
    const auto tomador = prepararEmissao();
    const auto original = emitir(tomador);
    ASSERT_TRUE(original.notaId.has_value());
    ASSERT_TRUE(
        cenario->cancelamento->cancelar("Serviço não prestado por desistência do tomador", *original.notaId)
            .sucesso);
    const auto substituta = cenario->cancelamento->substituir(*original.notaId);
    ASSERT_TRUE(substituta.has_value());

    EmpresasCompanion tres;
    tres.regimeApuracaoSimplesNacional = Nulavel<int>(3);
    // The regime changes after the draft exists and before it is sent. A regime copied when the
    // draft was created would therefore not show up as 3 in the DPS.
    alterarEmpresa(tres);
    EmissaoInput entrada = cenario->entrada(tomador);
    entrada.notaId = substituta;
    const auto saida = cenario->emissao->emitir(entrada);
    ASSERT_TRUE(saida.sucesso) << (saida.erros.empty() ? "" : saida.erros.front());
    // Sending the draft must finish that same note, not create another beside it.
    EXPECT_EQ(saida.notaId, substituta);
    EXPECT_EQ(elemento(dpsRecebidas().back(), "regApTribSN"), "3");
}

TEST_F(RegimeApuracaoNaDps, CombinacoesQueAApiRecusaParamAntesDoEnvio) {
    using V = RegimeTributarioValidator;
    struct Caso {
        const char* nome;
        int opcao;
        std::optional<int> apuracao;
        std::optional<int> especial;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"E0166 ME/EPP sem regime de apuração", 3, std::nullopt, std::nullopt, V::kApuracaoObrigatoria},
        {"E0174 MEI com regime especial", 2, std::nullopt, 6, V::kMeiSemRegimeEspecial},
        {"E0175 ME/EPP apuração 1 com regime especial", 3, 1, 6, V::kTudoPeloSnSemRegimeEspecial},
    };
    const auto tomador = prepararEmissao();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EmpresasCompanion dados;
        dados.opcaoSimplesNacional = caso.opcao;
        // emplace with nullopt still marks the member as set, so a null is written instead of the
        // column being left alone. The cases share one company, and without this a value from an
        // earlier case would stay for the next one.
        dados.regimeApuracaoSimplesNacional.emplace(caso.apuracao);
        dados.regimeEspecialTributacao.emplace(caso.especial);
        alterarEmpresa(dados);

        // Calls the service directly, because the fixture's emitir expects success.
        const EmissaoOutput saida = cenario->emissao->emitir(cenario->entrada(tomador));

        EXPECT_FALSE(saida.sucesso);
        EXPECT_EQ(saida.erros,
                  std::vector<std::string>{caso.mensagem + " Corrija na Configuração da empresa."});
        EXPECT_EQ(saida.notaId, std::nullopt);
    }
    EXPECT_TRUE(dpsRecebidas().empty());
    // Checked after all three refusals: no note was stored and the counter has still not been
    // created, so no number was used up.
    EXPECT_EQ(cenario->db->selectUm("SELECT COUNT(*) FROM notas")->ler<int>(0), 0);
    EXPECT_EQ(cenario->contador(), std::nullopt);
}

}  // namespace
}  // namespace quenora::teste
