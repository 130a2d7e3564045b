// Typed and pasted text through the DPS builder and the cancellation event builder: each result
// either follows the layout's single-line pattern (the whole document checked against the layout's
// schema) or is refused naming the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/errors/app_exception.h"
#include "services/fiscal/dps_builder.h"
#include "services/fiscal/evento_cancelamento_builder.h"
#include "support/ambiente_teste.h"
#include "support/casos_texto_sefin.h"
#include "support/dps_exemplo.h"
#include "support/esquema_teste.h"

namespace quenora {
namespace {

using teste::CasoTextoColado;

// Each pasted-text case runs through both tests below. When `esperado` holds a value, the built
// document must carry exactly that text; when it is empty, the build must throw and the message
// must end with `recusado`.
class DpsTextoColadoTest : public teste::TesteComDocumentos,
                           public ::testing::WithParamInterface<CasoTextoColado> {
  protected:
    // 17:00 UTC at offset -3h, so documents are stamped 14:00 local and do not depend on the
    // machine's clock or zone.
    std::shared_ptr<const Relogio> relogio = std::make_shared<RelogioFixo>(
        std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + std::chrono::hours{17},
        -std::chrono::hours{3});

    // The text of `elemento` in the document as xmllint reads it, and the whole document against the
    // layout's schema.
    void conferirComXmllint(const std::string& xml, const std::string& elemento,
                            const std::string& esperado) {
        const auto dps = documentos() / "doc.xml";
        // The stream is a temporary: it is flushed and closed at the end of this statement, so
        // xmllint finds the complete file on the next one.
        std::ofstream(dps) << xml;
        // `local-name()` avoids having to register the layout's namespace. `string()` of an absent
        // element is empty with exit code 0, so a missing element shows up in the text comparison
        // and not in the exit code.
        const auto valor = teste::executar("xmllint --xpath 'string(//*[local-name()=\"" + elemento +
                                           "\"])' " + teste::aspas(dps.string()));
        ASSERT_EQ(valor.codigo, 0) << valor.erro;
        std::string lido = valor.saida;
        // Just one line feed is removed, so a line feed left inside the element's own text still
        // makes the comparison fail.
        if (!lido.empty() && lido.back() == '\n') {
            lido.pop_back();  // xmllint ends its output with a line feed
        }
        EXPECT_EQ(lido, esperado);
        EXPECT_TRUE(teste::segueOLeiaute(xml));
    }
};

TEST_P(DpsTextoColadoTest, DpsFieldsFollowTheLayoutOrNameTheField) {
    const auto& caso = GetParam();
    struct Campo {
        std::string elemento;
        std::string nome;
        std::string rotulo;
        std::function<void(DpsDados&)> aplicar;
    };
    // `elemento` is the XML tag, `nome` the field the exception reports and `rotulo` the start of
    // its message, article included. The lambdas hold `caso` by reference, which is valid because
    // the parameter outlives the test body.
    const std::vector<Campo> campos = {
        {"xLgr", "logradouro", "O logradouro", [&](DpsDados& d) { d.tomadorLogradouro = caso.colado; }},
        {"nro", "numero", "O número", [&](DpsDados& d) { d.tomadorNumero = caso.colado; }},
        {"xCpl", "complemento", "O complemento", [&](DpsDados& d) { d.tomadorComplemento = caso.colado; }},
        {"xBairro", "bairro", "O bairro", [&](DpsDados& d) { d.tomadorBairro = caso.colado; }},
        {"xInfComp", "observacoes", "O campo Informações complementares",
         [&](DpsDados& d) { d.observacoes = caso.colado; }},
    };
    const DpsBuilder builder(relogio);
    for (const auto& campo : campos) {
        SCOPED_TRACE(campo.elemento);
        // A fresh sample for each field, so a text refused in one field cannot cause the refusal
        // seen in the next.
        DpsDados dados = teste::DpsExemplo();
        campo.aplicar(dados);
        if (caso.esperado) {
            conferirComXmllint(builder.build(dados), campo.elemento, *caso.esperado);
        } else {
            try {
                builder.build(dados);
                ADD_FAILURE() << "aceitou " << caso.colado;
            } catch (const ValidationException& erro) {
                EXPECT_EQ(erro.field(), campo.nome);
                EXPECT_EQ(erro.message(),
                          campo.rotulo + " contém um caractere não aceito pela SEFIN: " + caso.recusado);
            }
        }
    }
}

TEST_P(DpsTextoColadoTest, CancellationJustificationFollowsTheSameRule) {
    const auto& caso = GetParam();
    EventoCancelamentoDados dados;
    dados.chaveAcesso = std::string(50, '1');
    dados.cnpjAutor = "11222333000181";
    // The prefix alone has 20 characters, above the schema's minimum of 15, so a short pasted text
    // does not fail for its length.
    dados.motivo = "Emitida por engano: " + caso.colado;
    const EventoCancelamentoBuilder builder(relogio);
    if (caso.esperado) {
        conferirComXmllint(builder.build(dados), "xMotivo", "Emitida por engano: " + *caso.esperado);
    } else {
        try {
            builder.build(dados);
            ADD_FAILURE() << "aceitou " << caso.colado;
        } catch (const ValidationException& erro) {
            // The reported field is `justificativa`, although the struct member is `motivo` and
            // the element `xMotivo`.
            EXPECT_EQ(erro.field(), "justificativa");
            EXPECT_EQ(erro.message(),
                      "A justificativa contém um caractere não aceito pela SEFIN: " + caso.recusado);
        }
    }
}

// The case's `nome` becomes part of the test name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Casos, DpsTextoColadoTest, ::testing::ValuesIn(teste::casosTextoColado()),
                         [](const auto& info) { return info.param.nome; });

}  // namespace
}  // namespace quenora
