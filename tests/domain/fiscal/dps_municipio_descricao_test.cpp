// What the API would refuse in a DPS is refused before it is built: an IBGE code that is no
// municipality of the shipped table, and a service description with nothing visible in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors/app_exception.h"
#include "services/fiscal/dps_builder.h"
#include "services/fiscal/tabelas_oficiais_service.h"
#include "support/ambiente_teste.h"
#include "support/dps_exemplo.h"

namespace quenora {
namespace {

using namespace std::chrono;

const std::filesystem::path kTabelaMunicipios =
    std::filesystem::path(QUENORA_SOURCE_DIR) / "assets" / "tabelas" / "municipios.json";

// The shared sample, its service rendered in another municipality than the provider's.
DpsDados dadosValidos() {
    DpsDados d = teste::DpsExemplo();
    d.codigoMunicipioIbgePrestacao = "5300108";
    return d;
}

// Whether the shipped table holds the code, asked of jq rather than of our own reader.
bool tabelaTem(const std::string& codigo) {
    const auto resultado = teste::executar("jq -e --arg c " + teste::aspas(codigo) + " 'has($c)' " +
                                           teste::aspas(kTabelaMunicipios.string()));
    return resultado.codigo == 0;
}

struct Recusa {
    std::string mensagem;
    std::string campo;
};

class DpsConferidaAntesDeMontar : public ::testing::Test {
  protected:
    std::shared_ptr<const Relogio> relogio =
        std::make_shared<RelogioFixo>(sys_days{2025y / March / 10} + 17h, -3h);
    DpsBuilder builder{relogio};

    std::optional<Recusa> recusa(const DpsDados& d) const {
        try {
            builder.build(d);
        } catch (const ValidationException& erro) {
            return Recusa{erro.message(), erro.field().value_or("")};
        }
        return std::nullopt;
    }
};

TEST_F(DpsConferidaAntesDeMontar, CodigoIbgeForaDaTabelaNomeiaOCampo) {
    struct Caso {
        const char* nome;
        std::string DpsDados::*membro;
        std::string campo;
        std::string codigo;
        std::string mensagem;
    };
    const Caso casos[] = {
        {"prestador", &DpsDados::codigoMunicipioIbgePrestador, "codigoMunicipioIbgePrestador", "4205499",
         "Código IBGE do município do prestador (4205499) não consta na tabela de municípios do IBGE. "
         "Confira o "
         "código."},
        {"prestação", &DpsDados::codigoMunicipioIbgePrestacao, "codigoMunicipioIbgePrestacao", "0000000",
         "Código IBGE do local da prestação (0000000) não consta na tabela de municípios do IBGE. Confira o "
         "código."},
        {"tomador", &DpsDados::tomadorMunicipioIbge, "tomadorMunicipioIbge", "3550309",
         "Código IBGE do município do tomador (3550309) não consta na tabela de municípios do IBGE. Confira "
         "o "
         "código."},
        // Seven digits with a separator pass the format check but would reach the XML as typed.
        {"tomador com ponto", &DpsDados::tomadorMunicipioIbge, "tomadorMunicipioIbge", "35.50308",
         "Código IBGE do município do tomador (35.50308) não consta na tabela de municípios do IBGE. Confira "
         "o código."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ASSERT_FALSE(tabelaTem(caso.codigo));
        DpsDados dados = dadosValidos();
        dados.*caso.membro = caso.codigo;
        const auto obtida = recusa(dados);
        ASSERT_TRUE(obtida.has_value());
        EXPECT_EQ(obtida->mensagem, caso.mensagem);
        EXPECT_EQ(obtida->campo, caso.campo);
    }
    // The codes of the valid sample are municipalities, both for jq and for the builder.
    for (const auto* codigo : {"4205407", "5300108", "3550308"}) {
        EXPECT_TRUE(tabelaTem(codigo)) << codigo;
    }
    EXPECT_EQ(recusa(dadosValidos()), std::nullopt);
}

TEST_F(DpsConferidaAntesDeMontar, DescricaoSemCaractereVisivelERecusada) {
    const std::string kMensagem =
        "Descrição do serviço é obrigatória: o texto informado está em branco ou só tem caracteres "
        "invisíveis.";
    struct Caso {
        const char* nome;
        std::string descricao;
        bool recusada;
    };
    const Caso casos[] = {
        {"vazia", "", true},
        {"espaços, tabulação e quebras", " \t\r\n  ", true},
        {"espaço inseparável", "\u00A0\u00A0", true},
        {"espaços de largura zero e juntores", "\u200B\u200C\u200D", true},
        {"word joiner e BOM", "\u2060\uFEFF", true},
        {"marcas de direção", "\u200E\u200F\u202E\u2066", true},
        {"controles C0, DEL e C1", std::string("\x01\x07", 2) + "\x7F\u0085\u009F", true},
        {"hífen condicional e seletor de variação", "\u00AD\uFE0F", true},
        {"preenchimento hangul e espaço ideográfico", "\u3164\u3000", true},
        {"tags", "\U000E0041\U000E007F", true},
        {"mistura", " \u00A0\u200B\t\uFEFF\u2060 ", true},
        {"uma letra entre invisíveis", "\u200B\u00A0x\uFEFF", false},
        {"acentuada", "Manutenção", false},
        {"só um ponto", ".", false},
        {"emoji", "\U0001F6E0", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DpsDados dados = dadosValidos();
        dados.descricaoServico = caso.descricao;
        const auto obtida = recusa(dados);
        if (caso.recusada) {
            ASSERT_TRUE(obtida.has_value());
            EXPECT_EQ(obtida->mensagem, kMensagem);
            EXPECT_EQ(obtida->campo, "descricaoServico");
        } else {
            EXPECT_EQ(obtida, std::nullopt) << obtida->mensagem;
        }
    }
}

// The table is read once per service: a builder sharing it does not read the file again.
TEST(TabelaMunicipiosDoServico, LidaUmaVezEFaltaDaTabelaEDita) {
    teste::PastaTemporaria pasta;
    std::filesystem::create_directories(pasta / "tabelas");
    std::filesystem::copy_file(kTabelaMunicipios, pasta / "tabelas" / "municipios.json");
    auto tabelas = std::make_shared<TabelasOficiaisService>(pasta.caminho());
    const DpsBuilder builder(std::make_shared<RelogioFixo>(sys_days{2025y / March / 10} + 17h, -3h), nullptr,
                             tabelas);
    const auto primeira = tabelas->municipios();
    std::filesystem::remove(pasta / "tabelas" / "municipios.json");
    EXPECT_EQ(tabelas->municipios(), primeira);
    EXPECT_NO_THROW(builder.build(dadosValidos()));

    // Without the asset the builder says what is wrong instead of a library's text.
    const DpsBuilder semTabela(std::make_shared<RelogioFixo>(sys_days{2025y / March / 10} + 17h, -3h),
                               nullptr, std::make_shared<TabelasOficiaisService>(pasta.caminho()));
    try {
        semTabela.build(dadosValidos());
        ADD_FAILURE() << "montou sem a tabela de municípios";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.message(),
                  "Não foi possível ler a tabela de municípios do IBGE instalada com o Quenora. Reinstale o "
                  "programa.");
    }
}

}  // namespace
}  // namespace quenora
