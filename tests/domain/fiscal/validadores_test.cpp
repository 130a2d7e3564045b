/*
 * Checks the validators and formatters for registration and invoice fields against literal inputs.
 * The validate functions return an empty optional for accepted input and otherwise a message, so
 * these tests fix both the rule and its wording and, where several rules could apply, which one is
 * reported first. Month checks depend on a clock, which is why fixed instants and offsets appear.
 * The tax regime rules run as a parameterised table through both the function that returns a
 * refusal and the one that throws it, and the two must agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"

#include "core/formatters/documento_formatter.h"
#include "core/validators/cadastro_validator.h"
#include "core/validators/cnpj_validator.h"
#include "core/validators/competencia_validator.h"
#include "core/validators/cpf_validator.h"
#include "core/validators/nbs_validator.h"
#include "core/validators/obrigatorio_validator.h"
#include "core/validators/regime_tributario_validator.h"
#include "core/validators/serie_dps_validator.h"
#include "core/validators/utf8_validator.h"

namespace quenora {
namespace {

using namespace std::chrono;
using Mensagem = std::optional<std::string>;

TEST(CnpjValidatorTest, AceitaCnpjValidoComOuSemMascara) {
    // Worked for 112223330001: weights 5 4 3 2 9 8 7 6 5 4 3 2 give 102, remainder 3 modulo 11, so
    // the first digit is 11 - 3 = 8. With that 8 appended and a weight 6 put in front, the sum is
    // 120, remainder 10, so the second digit is 1.
    EXPECT_TRUE(CnpjValidator::isValid("11.222.333/0001-81"));
    EXPECT_TRUE(CnpjValidator::isValid("11222333000181"));
    // Check digits whose remainder is 0 or 1 become 0.
    EXPECT_TRUE(CnpjValidator::isValid("11.222.333/0019-00"));
    // For 112223330019 the two sums, 121 and 132, leave remainder 0. Here they are 122 and 133,
    // remainder 1, where 11 - 1 = 10 is not a digit, so 0 takes its place and the ending 11 must
    // fail.
    EXPECT_TRUE(CnpjValidator::isValid("11.222.333/0028-00"));
    EXPECT_FALSE(CnpjValidator::isValid("11.222.333/0028-11"));
}

TEST(CnpjValidatorTest, RejeitaDigitosIguaisTamanhosErradosEVerificadoresTrocados) {
    // Fourteen zeros satisfy the check digit arithmetic, since a sum of 0 gives 0 twice, so they
    // need a refusal of their own. The ending 82 spoils only the second check digit and 71 the
    // first; the other numbers have thirteen and fifteen digits.
    for (const char* cnpj : {"11.111.111/1111-11", "00000000000000", "1122233300018", "112223330001810",
                             "11222333000182", "11222333000171", ""}) {
        EXPECT_FALSE(CnpjValidator::isValid(cnpj)) << cnpj;
    }
}

TEST(CnpjValidatorTest, FormataSoQuandoHaQuatorzeDigitos) {
    EXPECT_EQ(CnpjValidator::format("11222333000181"), "11.222.333/0001-81");
    // Formatting text that already has its mask gives the same text, so it can be applied twice.
    // Twelve digits come back unchanged instead of getting a partial mask.
    EXPECT_EQ(CnpjValidator::format("11.222.333/0001-81"), "11.222.333/0001-81");
    EXPECT_EQ(CnpjValidator::format("112223330001"), "112223330001");
    // Letters stay (upper-cased): they belong to alphanumeric CNPJs.
    EXPECT_EQ(CnpjValidator::sanitize(" 11.222-x"), "11222X");
}

// Alphanumeric CNPJ (IN RFB 2.229/2024): each character counts its ASCII code - 48 in the same
// modulo-11 check digits; the last two characters stay numeric.
TEST(CnpjValidatorTest, Alfanumerico) {
    struct Caso {
        const char* cnpj;
        bool valido;
    };
    // Worked for 12ABC34501DE: A counts 17, B 18, C 19, D 20 and E 21, the weighted sum is 459,
    // remainder 8, first digit 3; the second sum is 424, remainder 6, digit 5. Lower case is
    // accepted because the text is upper-cased first. The ending 3A and the row of letters fail
    // because check digits must be numeric.
    for (const auto& [cnpj, valido] : std::vector<Caso>{{"12ABC34501DE35", true},
                                                        {"12.ABC.345/01DE-35", true},
                                                        {"12.abc.345/01de-35", true},
                                                        {"A1B2C3D4E5F668", true},
                                                        {"12ABC34501DE36", false},
                                                        {"12ABC34501DE3A", false},
                                                        {"12ABC34501D35", false},
                                                        {"AAAAAAAAAAAAAA", false}}) {
        EXPECT_EQ(CnpjValidator::isValid(cnpj), valido) << cnpj;
    }
    EXPECT_EQ(CnpjValidator::format("12abc34501de35"), "12.ABC.345/01DE-35");
    // The shared formatter picks the mask from the document itself: fourteen characters get the
    // CNPJ mask, eleven digits the CPF one.
    EXPECT_EQ(DocumentoFormatter::format("12ABC34501DE35"), "12.ABC.345/01DE-35");
    EXPECT_EQ(DocumentoFormatter::format("52998224725"), "529.982.247-25");
    EXPECT_TRUE(CnpjValidator::ehAlfanumerico("12.ABC.345/01DE-35"));
    EXPECT_FALSE(CnpjValidator::ehAlfanumerico("11.222.333/0001-81"));
}

TEST(Utf8ValidatorTest, RecusaBytesQueNaoSaoUtf8NomeandoOCampo) {
    struct Caso {
        std::string texto;
        bool valido;
    };
    // A lead byte must be followed by the continuation bytes it announces: C3 asks for one byte
    // from 80 to BF, and the letter O is 4F, so Latin-1 text fails here. A lone 80 fails for the
    // opposite reason, a continuation with no lead. Empty text is valid, since requiring a value
    // is another validator's job.
    for (const auto& [texto, valido] : std::vector<Caso>{{"EMPRESA JOÃO LTDA", true},
                                                         {"", true},
                                                         {"casa \xF0\x9F\x8F\xA0", true},
                                                         {"EMPRESA JO\xC3O LTDA", false},  // Latin-1 "Ã"
                                                         {"CLI\xC9NTE", false},
                                                         {"\xC0\xAF", false},          // overlong "/"
                                                         {"\xED\xA0\x80", false},      // surrogate
                                                         {"\xF4\x90\x80\x80", false},  // above U+10FFFF
                                                         {"fim \xC3", false},          // truncated
                                                         {"\x80", false}}) {
        EXPECT_EQ(Utf8Validator::isValid(texto), valido) << texto;
    }
    EXPECT_EQ(Utf8Validator::validate("JO\xC3O", "Razão social"),
              Mensagem("Razão social contém caracteres fora do padrão UTF-8 (texto copiado de um arquivo ou "
                       "terminal em outra codificação). Digite o texto novamente."));
}

TEST(CadastroValidatorTest, LimitesDoLeiauteEContas) {
    EXPECT_EQ(CadastroValidator::numeroDpsSeguinte(0), 1);
    // The number has at most fifteen digits, so 999'999'999'999'998 is the last one with a
    // successor. The largest int64 is tried too because adding 1 to it would be signed overflow,
    // which is undefined; it must end in the exception.
    EXPECT_EQ(CadastroValidator::numeroDpsSeguinte(999'999'999'999'998), 999'999'999'999'999);
    for (const std::int64_t ultimo :
         {std::int64_t{999'999'999'999'999}, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_THROW(CadastroValidator::numeroDpsSeguinte(ultimo), BusinessException) << ultimo;
    }
    // An overflowing sum yields an empty optional instead of a wrapped number, so callers have to
    // look before using the total.
    EXPECT_EQ(CadastroValidator::somar(std::numeric_limits<std::int64_t>::max(), 1), std::nullopt);
    EXPECT_EQ(CadastroValidator::somar(2, 3), 5);
    EXPECT_EQ(CadastroValidator::validateValor(999'999'999'999'999, "Valor"), std::nullopt);
    // Values are in centavos: 999'999'999'999'999 is R$ 9.999.999.999.999,99, the limit quoted in
    // the message, and one centavo more is refused. The spaces after R$ are no-break spaces, so an
    // ordinary space in the expected text would not match.
    EXPECT_EQ(CadastroValidator::validateValor(1'000'000'000'000'000, "Valor"),
              Mensagem("Valor deve estar entre R$\u00A00,00 e R$\u00A09.999.999.999.999,99."));
    EXPECT_TRUE(CadastroValidator::validateValor(-1, "Valor"));
    EXPECT_EQ(CadastroValidator::validateUf("SP"), std::nullopt);
    EXPECT_EQ(CadastroValidator::validateUf("XX"), Mensagem(CadastroValidator::kUfInvalida));
    // State codes are compared as written; lower case is not converted.
    EXPECT_EQ(CadastroValidator::validateUf("sp"), Mensagem(CadastroValidator::kUfInvalida));
    // The percentage is scaled by 100, so 1 is 0,01 % and passes, while 10000 is 100,00 % and lies
    // just beyond the 99,99 limit.
    EXPECT_EQ(CadastroValidator::validatePTotTribSn(-1),
              Mensagem("Informe um percentual entre 0,01 e 99,99."));
    EXPECT_EQ(CadastroValidator::validatePTotTribSn(10000),
              Mensagem("Informe um percentual entre 0,01 e 99,99."));
    EXPECT_EQ(CadastroValidator::validatePTotTribSn(1), std::nullopt);
    EXPECT_EQ(CadastroValidator::validateNumeroDps(0), Mensagem(CadastroValidator::kNumeroDpsInvalido));
    EXPECT_EQ(CadastroValidator::validateNumeroDps(1'000'000'000'000'000),
              Mensagem(CadastroValidator::kNumeroDpsInvalido));
}

TEST(CnpjValidatorTest, Mensagens) {
    EXPECT_EQ(CnpjValidator::validate(std::nullopt), Mensagem("CNPJ é obrigatório"));
    // Blank text is reported as missing, not as invalid, so the emptiness check has to come before
    // the check digits.
    EXPECT_EQ(CnpjValidator::validate("  "), Mensagem("CNPJ é obrigatório"));
    EXPECT_EQ(CnpjValidator::validate("11222333000182"), Mensagem("CNPJ inválido"));
    EXPECT_EQ(CnpjValidator::validate("11.222.333/0001-81"), std::nullopt);
}

TEST(CpfValidatorTest, ValidaDigitosVerificadores) {
    EXPECT_TRUE(CpfValidator::isValid("529.982.247-25"));
    EXPECT_TRUE(CpfValidator::isValid("52998224725"));
    // First check digit from remainder 1 (→ 0).
    EXPECT_TRUE(CpfValidator::isValid("123.456.789-09"));
    // Eleven ones satisfy the CPF arithmetic: the sums are 54 and 65, both with remainder 10,
    // which gives 1 and 1. Repeated digits therefore have to be refused separately. The last two
    // entries have ten and twelve digits.
    for (const char* cpf :
         {"000.000.000-00", "111.111.111-11", "529.982.247-24", "5299822472", "529982247255"}) {
        EXPECT_FALSE(CpfValidator::isValid(cpf)) << cpf;
    }
    EXPECT_EQ(CpfValidator::format("52998224725"), "529.982.247-25");
    EXPECT_EQ(CpfValidator::format("5299822472"), "5299822472");
    EXPECT_EQ(CpfValidator::validate(""), Mensagem("CPF é obrigatório"));
    EXPECT_EQ(CpfValidator::validate("529.982.247-24"), Mensagem("CPF inválido"));
    EXPECT_EQ(CpfValidator::validate("529.982.247-25"), std::nullopt);
}

TEST(NbsValidatorTest, NoveDigitosAposAparar) {
    EXPECT_TRUE(NbsValidator::temFormatoValido("115011000"));
    EXPECT_TRUE(NbsValidator::temFormatoValido("  115011000 \t"));
    EXPECT_FALSE(NbsValidator::temFormatoValido("11501100"));
    // Blanks around the code are trimmed, but dots are not removed as in a CNPJ mask: this text
    // holds nine digits and is still refused.
    EXPECT_FALSE(NbsValidator::temFormatoValido("1.1501.10.00"));
    EXPECT_FALSE(NbsValidator::temFormatoValido("1150110001"));
    EXPECT_EQ(NbsValidator::validate(std::nullopt), Mensagem("Código NBS é obrigatório"));
    EXPECT_EQ(NbsValidator::validate("1.1501.10.00"),
              Mensagem("Código NBS deve conter 9 dígitos numéricos (ex.: 115011000)"));
}

TEST(CTribNacValidatorTest, SeisDigitos) {
    EXPECT_TRUE(CTribNacValidator::isValid("010601"));
    // The leading zero is part of the code, so it has to be kept as text; as a number it would
    // lose a digit and fail.
    EXPECT_FALSE(CTribNacValidator::isValid("10601"));
    EXPECT_FALSE(CTribNacValidator::isValid("01.06.01"));
    EXPECT_EQ(CTribNacValidator::validate(" "), Mensagem("Código de tributação (cTribNac) é obrigatório"));
    EXPECT_EQ(CTribNacValidator::validate("10601"),
              Mensagem("Código de tributação nacional deve conter 6 dígitos (ex.: 010601)"));
    EXPECT_EQ(CTribNacValidator::validate("010601"), std::nullopt);
}

TEST(ValidadoresTest, QuebraDeLinhaFinalNaoCasaComFimDoTexto) {
    // The patterns anchor at the very end of the text; trimming validators trim it away first.
    EXPECT_FALSE(CompetenciaValidator::lerPadrao("2024-01\n"));
    // The e-mail check does not trim, so the line break stays in the text and must make the match
    // fail.
    EXPECT_FALSE(ObrigatorioValidator::emailTemFormatoValido("a@b.com\n"));
    EXPECT_TRUE(NbsValidator::temFormatoValido("115011000\n"));
}

// A clock stopped in Brasília on 15/03/2025 12:00 (UTC 15:00).
class CompetenciaComRelogioFixo : public ::testing::Test {
  protected:
    RelogioFixo relogio{sys_days{2025y / March / 15} + 15h, -3h};
};

TEST_F(CompetenciaComRelogioFixo, MensagensNaOrdem) {
    struct Caso {
        std::optional<std::string> valor;
        Mensagem esperada;
    };
    // The order is missing, format, then range. Blanks around a month are a format error because
    // nothing is trimmed, although blank text alone counts as missing. 0000-01 and 0001-01 have
    // the right form and reach the check for years before 2000. With the clock in March 2025,
    // 2025-03 is still accepted and 2025-04 is the first future month.
    const Caso casos[] = {
        {std::nullopt, "Competência é obrigatória"},
        {"   ", "Competência é obrigatória"},
        {"2024-13", "Competência deve estar no formato AAAA-MM"},
        {"24-01", "Competência deve estar no formato AAAA-MM"},
        {"2024-00", "Competência deve estar no formato AAAA-MM"},
        {" 2024-01", "Competência deve estar no formato AAAA-MM"},
        {"2024-01 ", "Competência deve estar no formato AAAA-MM"},
        {"2025-04", "Competência não pode ser futura"},
        {"2026-01", "Competência não pode ser futura"},
        {"2025-03", std::nullopt},
        {"2025-02", std::nullopt},
        {"0001-01", "Competência não pode ser anterior a 2000"},
        {"0000-01", "Competência não pode ser anterior a 2000"},
        {"1999-12", "Competência não pode ser anterior a 2000"},
        {"2000-01", std::nullopt},
        {"-001-01", "Competência deve estar no formato AAAA-MM"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(CompetenciaValidator::validate(caso.valor, relogio), caso.esperada)
            << caso.valor.value_or("<nulo>");
    }
}

TEST(CompetenciaValidatorTest, MesCorrenteEOMesLocalNaoODeUtc) {
    // 01/04/2025 01:00 UTC is still 31/03 22:00 in Brasília: April is in the future there.
    const RelogioFixo brasilia{sys_days{2025y / April / 1} + 1h, -3h};
    EXPECT_TRUE(CompetenciaValidator::isValid("2025-03", brasilia));
    EXPECT_FALSE(CompetenciaValidator::isValid("2025-04", brasilia));
    // The instant is the same and only the offset differs, so the result depends on the local
    // month alone.
    const RelogioFixo utc{sys_days{2025y / April / 1} + 1h, 0s};
    EXPECT_TRUE(CompetenciaValidator::isValid("2025-04", utc));
}

TEST(CompetenciaValidatorTest, MesCorrenteDoRelogioDoSistemaEAceito) {
    // The clock is read here and again inside validate. If the month turned between the two
    // readings, the text would name the previous month, which is accepted as well, so the test
    // does not depend on when it runs.
    const auto agora = Relogio::sistema()->paraLocal(Relogio::sistema()->agora());
    const year_month_day hoje{floor<days>(agora)};
    // A four-digit year, a hyphen, two digits and the terminator take 8 of the 16 bytes.
    char atual[16];
    std::snprintf(atual, sizeof atual, "%04d-%02u", static_cast<int>(hoje.year()),
                  static_cast<unsigned>(hoje.month()));
    EXPECT_EQ(CompetenciaValidator::validate(std::string(atual)), std::nullopt);
}

TEST(SerieDpsValidatorTest, FaixaDeUmAQuarentaENoveMil) {
    const std::optional<std::string> invalidas[] = {"0",   "50000", "123456", "abc",       "",
                                                    "   ", "1a",    "-1",     std::nullopt};
    // Missing, non-numeric and out-of-range values all give the same message, so callers cannot
    // tell them apart. 50000 is the first number above the range.
    for (const auto& serie : invalidas) {
        EXPECT_EQ(SerieDpsValidator::validate(serie), Mensagem("Use uma série entre 1 e 49999"))
            << serie.value_or("<nulo>");
    }
    // Leading zeros and surrounding blanks do not matter: 00001 is read as 1 and the blanks around
    // 7 are trimmed.
    for (const char* serie : {"1", "00001", "49999", " 7 "}) {
        EXPECT_EQ(SerieDpsValidator::validate(serie), std::nullopt) << serie;
    }
}

TEST(ObrigatorioValidatorTest, TextoCepEIbge) {
    // The label is placed in front of a fixed ending, which does not change with the gender of the
    // field's name.
    EXPECT_EQ(ObrigatorioValidator::validate(" ", "Razão social"), Mensagem("Razão social é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validate(std::nullopt, "Nome"), Mensagem("Nome é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validate("x", "Nome"), std::nullopt);

    EXPECT_EQ(ObrigatorioValidator::validateCep(""), Mensagem("CEP é obrigatório"));
    // The CEP is counted without its mask: dot and hyphen are ignored and eight digits remain. The
    // next value has only seven.
    EXPECT_EQ(ObrigatorioValidator::validateCep("88.015-100"), std::nullopt);
    EXPECT_EQ(ObrigatorioValidator::validateCep("8801510"), Mensagem("CEP deve ter 8 dígitos"));

    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge(std::nullopt), Mensagem("Código IBGE é obrigatório"));
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge("420540"), Mensagem("Código IBGE deve ter 7 dígitos"));
    EXPECT_EQ(ObrigatorioValidator::validateCodigoIbge("4205407"), std::nullopt);
}

TEST(ObrigatorioValidatorTest, Email) {
    EXPECT_EQ(ObrigatorioValidator::validateEmail(" "), Mensagem("E-mail é obrigatório"));
    // The last address marks the lower limit: one character is enough for the local part, for the
    // domain name and for the ending.
    for (const char* email : {"joao.silva+nfse@empresa.com.br", "a_b-c@x-y.io", "a@b.c"}) {
        EXPECT_EQ(ObrigatorioValidator::validateEmail(email), std::nullopt) << email;
    }
    // The domain needs a dot with text on both sides, and accented letters, inner blanks and a
    // second @ are refused. Unlike the series number, an address with a leading blank is not
    // trimmed but rejected.
    for (const char* email : {"joao@empresa", " joao@empresa.com", "joão@empresa.com", "joao@.com",
                              "joao@empresa.", "@empresa.com", "a@b@c.com", "joao@empre sa.com"}) {
        EXPECT_EQ(ObrigatorioValidator::validateEmail(email), Mensagem("E-mail inválido")) << email;
    }
}

// The layout's rules on prest/regTrib, as one table: option, regime de apuração, special
// regime (none and 0 both "Nenhum") → the refused field and rule, or accepted.
struct CasoRegime {
    // Also becomes the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char* nome;
    // In the cases below 1 is a company outside the Simples Nacional, 2 a MEI, 3 an ME or EPP, and
    // 0 no option given.
    int opcao;
    std::optional<int> apuracao;
    std::optional<int> especial;
    const char* campo;  // nullptr: accepted
    // Either the layout's error code or, for a value outside the list of regimes, the name of the
    // layout field.
    const char* codigo;
};

// GoogleTest finds this function through the type's namespace, so it has to stay beside the
// struct. Without it a failing case would be printed as raw bytes, pointers included.
void PrintTo(const CasoRegime& caso, std::ostream* saida) {
    *saida << caso.nome;
}

class RegimeTributarioValidatorTest : public ::testing::TestWithParam<CasoRegime> {};

TEST_P(RegimeTributarioValidatorTest, RecusaOQueOLeiauteRecusa) {
    const auto& c = GetParam();
    const auto recusa = RegimeTributarioValidator::validar(c.opcao, c.apuracao, c.especial);
    // An accepted case has no field or code to compare, so it must leave before the null pointers
    // are used below; it also proves that exigir does not throw.
    if (c.campo == nullptr) {
        EXPECT_EQ(recusa, std::nullopt);
        EXPECT_NO_THROW(RegimeTributarioValidator::exigir(c.opcao, c.apuracao, c.especial));
        return;
    }
    // Stops the test here when there is no refusal, because the next lines dereference the
    // optional.
    ASSERT_TRUE(recusa.has_value());
    EXPECT_EQ(recusa->campo, c.campo);
    EXPECT_EQ(recusa->codigo, c.codigo);
    try {
        RegimeTributarioValidator::exigir(c.opcao, c.apuracao, c.especial);
        // Reached only if exigir returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "exigir aceitou";
    } catch (const ValidationException& erro) {
        EXPECT_EQ(erro.message(), recusa->mensagem);
        EXPECT_EQ(erro.field(), std::optional<std::string>(c.campo));
    }
}

const char* const kApuracao = "regimeApuracaoSimplesNacional";
const char* const kEspecial = "regimeEspecialTributacao";

// Option 1 refuses a regime de apuração of 1 with E0162 but a 0 with regApTribSN, so the list of
// allowed values is checked before the rules that combine fields. Under option 3 the regime de
// apuração is required, and only the value 1 excludes a special regime: 6 is refused with 1 and
// accepted with 2. The closing lambda names each test after its case instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Casos, RegimeTributarioValidatorTest,
    ::testing::Values(
        CasoRegime{"nao_optante_sem_regimes", 1, std::nullopt, std::nullopt, nullptr, nullptr},
        CasoRegime{"nao_optante_com_regime_especial", 1, std::nullopt, 6, nullptr, nullptr},
        CasoRegime{"nao_optante_com_apuracao_E0162", 1, 1, std::nullopt, kApuracao, "E0162"},
        CasoRegime{"mei_nenhum", 2, std::nullopt, std::nullopt, nullptr, nullptr},
        CasoRegime{"mei_zero", 2, std::nullopt, 0, nullptr, nullptr},
        CasoRegime{"mei_com_regime_especial_E0174", 2, std::nullopt, 5, kEspecial, "E0174"},
        CasoRegime{"mei_com_apuracao_E0162", 2, 1, std::nullopt, kApuracao, "E0162"},
        CasoRegime{"me_epp_sem_apuracao_E0166", 3, std::nullopt, std::nullopt, kApuracao, "E0166"},
        CasoRegime{"me_epp_1_nenhum", 3, 1, std::nullopt, nullptr, nullptr},
        CasoRegime{"me_epp_1_zero", 3, 1, 0, nullptr, nullptr},
        CasoRegime{"me_epp_1_com_regime_especial_E0175", 3, 1, 6, kEspecial, "E0175"},
        CasoRegime{"me_epp_2_com_regime_especial", 3, 2, 6, nullptr, nullptr},
        CasoRegime{"me_epp_3_com_regime_especial", 3, 3, 1, nullptr, nullptr},
        CasoRegime{"me_epp_apuracao_fora_da_lista", 3, 4, std::nullopt, kApuracao, "regApTribSN"},
        CasoRegime{"apuracao_zero_fora_da_lista", 1, 0, std::nullopt, kApuracao, "regApTribSN"},
        CasoRegime{"sem_opcao_sem_regimes", 0, std::nullopt, std::nullopt, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(RegimeTributarioTextosTest, TextosDoLeiauteEValorEfetivo) {
    const auto& regimes = RegimeTributarioValidator::regimesApuracao();
    // The size is asserted first because the lines below index the list directly.
    ASSERT_EQ(regimes.size(), 3u);
    EXPECT_EQ(regimes[0], (std::pair<int, std::string>{
                              1, "Regime de apuração dos tributos federais e municipal pelo SN"}));
    EXPECT_EQ(regimes[1], (std::pair<int, std::string>{
                              2,
                              "Regime de apuração dos tributos federais pelo SN e ISSQN por fora "
                              "do SN conforme respectiva legislação municipal do tributo"}));
    EXPECT_EQ(regimes[2], (std::pair<int, std::string>{
                              3,
                              "Regime de apuração dos tributos federais e municipal por fora do SN "
                              "conforme respectivas legislações federal e municipal de cada tributo"}));
    // A regime de apuração counts only under option 3; under the other options tried here the
    // given value is dropped, not reported as an error.
    EXPECT_EQ(RegimeTributarioValidator::regimeApuracaoEfetivo(3, 2), 2);
    EXPECT_EQ(RegimeTributarioValidator::regimeApuracaoEfetivo(1, 2), std::nullopt);
    EXPECT_EQ(RegimeTributarioValidator::regimeApuracaoEfetivo(2, 1), std::nullopt);
    // The messages name both fields of each rule.
    EXPECT_EQ(RegimeTributarioValidator::validar(2, std::nullopt, 5)->mensagem,
              "Com a opção pelo Simples Nacional MEI, o regime especial de tributação deve ser \"Nenhum\".");
    // Same rule as case me_epp_1_com_regime_especial_E0175, here for the wording: it describes the
    // regime by its text, not by its number.
    EXPECT_EQ(
        RegimeTributarioValidator::validar(3, 1, 6)->mensagem,
        "Quando o regime de apuração do Simples Nacional é o dos tributos federais e municipal pelo SN, "
        "o regime especial de tributação deve ser \"Nenhum\".");
}

}  // namespace
}  // namespace quenora
