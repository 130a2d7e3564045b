/*
 * Pins down the text forms shown to the user or written to documents: dates, money, taxpayer
 * numbers, note titles and addresses. Most tests call a static function and compare its result
 * with a literal, so they need no set-up. Money travels as whole centavos in a 64-bit integer, and
 * the cases go up to the limits of that type. The system clock test is the exception to the
 * independence: it changes the process-wide TZ variable, which its fixture puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "core/formatters/data_formatter.h"
#include "core/formatters/documento_formatter.h"
#include "core/formatters/moeda_formatter.h"
#include "core/formatters/moeda_input_formatter.h"
#include "core/formatters/numero_nota.h"
#include "core/utils/endereco_mapper.h"

namespace quenora {
namespace {

using namespace std::chrono;

// Formatted money has a no-break space after the symbol; an ordinary space in the expected text
// would look the same but fail.
const std::string kNbsp = "\u00A0";

TEST(DataFormatterTest, DatasEmHoraLocal) {
    // 07/03/2025 01:30:05 UTC is still 06/03 in Brasília.
    const sys_seconds instante = sys_days{2025y / March / 7} + 1h + 30min + 5s;
    const RelogioFixo brasilia{instante, -3h};
    EXPECT_EQ(DataFormatter::formatDate(std::nullopt, brasilia), "-");
    EXPECT_EQ(DataFormatter::formatDate(instante, brasilia), "06/03/2025");
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(std::nullopt, brasilia), "-");
    EXPECT_EQ(DataFormatter::formatDateTimeWithSeconds(instante, brasilia), "06/03/2025 22:30:05");
}

// The offset is added to the UTC instant before printing: 17:05:09 plus 5:45 gives 22:50:09, and
// minus 9:30 gives 07:35:09. A zero offset is written +00:00, not Z, and a negative one with
// minutes keeps its parts, -09:30.
TEST(DataFormatterTest, Iso8601ComOffset) {
    const sys_seconds instante = sys_days{2025y / March / 7} + 17h + 5min + 9s;
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, RelogioFixo{instante, -3h}),
              "2025-03-07T14:05:09-03:00");
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, RelogioFixo{instante, 0s}),
              "2025-03-07T17:05:09+00:00");
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, RelogioFixo{instante, 5h + 45min}),
              "2025-03-07T22:50:09+05:45");
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, RelogioFixo{instante, -(9h + 30min)}),
              "2025-03-07T07:35:09-09:30");
}

// The system clock follows the C library's zone (TZ), read again at each call.
class RelogioSistemaComTz : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into a string because a later `setenv` may invalidate the pointer
        // `getenv` returned.
        if (const char* tz = std::getenv("TZ")) {
            _tzOriginal = tz;
        }
    }
    // Runs even after a failed assertion, so later tests in the process see the original zone.
    // `tzset` makes the C library take up the restored value.
    void TearDown() override {
        if (_tzOriginal) {
            ::setenv("TZ", _tzOriginal->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    static void usarTz(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all, which differs from TZ set to an empty text: the first is
    // undone with `unsetenv`.
    std::optional<std::string> _tzOriginal;
};

TEST_F(RelogioSistemaComTz, OffsetLocalSegueOFusoDaMaquina) {
    const sys_seconds instante = sys_days{2025y / March / 7} + 17h + 5min + 9s;
    // One clock object serves all the zones below, so an offset remembered at construction would
    // fail.
    RelogioSistema relogio;
    usarTz("UTC0");
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, relogio), "2025-03-07T17:05:09+00:00");
    // POSIX zones count the hours to add to local time to reach UTC, so the 3 here means UTC-3.
    usarTz("<-03>3");
    EXPECT_EQ(DataFormatter::formatIso8601WithOffset(instante, relogio), "2025-03-07T14:05:09-03:00");
    EXPECT_EQ(DataFormatter::formatDate(instante, relogio), "07/03/2025");
    // A zone with summer time: the offset is the one in force at the instant, not now.
    usarTz("America/New_York");
    EXPECT_EQ(relogio.offsetLocal(sys_days{2025y / January / 15}), -5h);
    EXPECT_EQ(relogio.offsetLocal(sys_days{2025y / July / 15}), -4h);
}

TEST(MoedaFormatterTest, FormatoBrasileiro) {
    EXPECT_EQ(MoedaFormatter::format(0), "R$" + kNbsp + "0,00");
    EXPECT_EQ(MoedaFormatter::format(123456), "R$" + kNbsp + "1.234,56");
    EXPECT_EQ(MoedaFormatter::format(5), "R$" + kNbsp + "0,05");
    // The minus sign goes before the symbol, not next to the digits.
    EXPECT_EQ(MoedaFormatter::format(-150), "-R$" + kNbsp + "1,50");
    EXPECT_EQ(MoedaFormatter::format(100000000000), "R$" + kNbsp + "1.000.000.000,00");
    EXPECT_EQ(MoedaFormatter::formatSemSimbolo(123456), "1.234,56");
    EXPECT_EQ(MoedaFormatter::formatSemSimbolo(99999), "999,99");
    EXPECT_EQ(MoedaFormatter::formatSemSimbolo(-123456), "-1.234,56");
    // The smallest value has no positive counterpart in 64 bits, so a formatter that simply
    // negated it would overflow.
    EXPECT_EQ(MoedaFormatter::formatSemSimbolo(std::numeric_limits<std::int64_t>::min()),
              "-92.233.720.368.547.758,08");
}

// With a comma, dots are grouping: 1.234,56 gives 123456. Without one, a dot before three digits
// is grouping (1.234 gives 123400), and before one or two it is the decimal mark (0.1 gives 10). A
// second comma does not start new decimals: 1,234,99 is read as 1,23. Text without digits gives 0,
// and a minus sign is ignored, so a formatted negative amount does not come back negative.
TEST(MoedaFormatterTest, Parse) {
    struct Caso {
        const char* texto;
        std::int64_t centavos;
    };
    const Caso casos[] = {
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"10", 1000},
        {"10,5", 1050},
        {"1.234,56", 123456},
        {"R$ 10,5", 1050},
        {"R$\u00A01.234,56", 123456},
        {"0.1", 10},
        {"1234.56", 123456},
        {"1234.5", 123450},
        {"1.234", 123400},
        {"1.234.567", 123456700},
        {",", 0},
        {",5", 50},
        {"1,234,99", 123},
        {"1,2345", 123},
        {"-5,00", 500},
        {".", 0},
        {"12.", 1200},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(MoedaFormatter::parse(caso.texto), caso.centavos) << caso.texto;
    }
}

TEST(MoedaFormatterTest, ParseDeTextoGrandeDemaisFalha) {
    // The largest 64-bit count of centavos still parses; one centavo more must throw instead of
    // wrapping to a negative amount.
    EXPECT_EQ(MoedaFormatter::parse("92233720368547758,07"), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(MoedaFormatter::parse("92233720368547758,08"), std::out_of_range);
    EXPECT_THROW(MoedaFormatter::parse("99999999999999999999"), std::out_of_range);
}

TEST(MoedaInputFormatterTest, DigitosSaoCentavos) {
    MoedaInputFormatter formatter;
    ValorEdicao atual;
    const char* esperados[] = {"0,01", "0,12", "1,23", "12,34", "123,45"};
    const char* digitos = "12345";
    for (int i = 0; i < 5; ++i) {
        // Simulates typing at the end of the already formatted text. Typing 2 after 0,01 gives
        // 0,012, whose digits are read as 12 centavos and shown as 0,12.
        ValorEdicao novo{atual.texto + digitos[i], atual.texto.size() + 1, atual.texto.size() + 1};
        atual = formatter.formatEditUpdate(atual, novo);
        EXPECT_EQ(atual.texto, esperados[i]);
        EXPECT_EQ(atual.selecaoBase, atual.texto.size());
        EXPECT_EQ(atual.selecaoExtensao, atual.texto.size());
    }
}

TEST(MoedaInputFormatterTest, LimiteDeQuinzeDigitosEColagem) {
    MoedaInputFormatter formatter;
    const ValorEdicao maximo = formatter.formatEditUpdate({}, {"999999999999999", 15, 15});
    EXPECT_EQ(maximo.texto, "9.999.999.999.999,99");
    // The formatted maximum has 20 characters, so the caret sits at 21 after the extra key. The
    // sixteenth digit must leave the amount unchanged.
    const ValorEdicao dezesseis = formatter.formatEditUpdate(maximo, {maximo.texto + "7", 21, 21});
    EXPECT_EQ(dezesseis.texto, "9.999.999.999.999,99");
    EXPECT_EQ(formatter.formatEditUpdate({}, {"R$ 1.234,56", 11, 11}).texto, "1.234,56");
    EXPECT_EQ(formatter.formatEditUpdate({}, {"1234567,89", 10, 10}).texto, "1.234.567,89");
    EXPECT_EQ(formatter.formatEditUpdate({}, {"00012", 5, 5}).texto, "0,12");
    // Input without digits clears the field and puts the caret at 0; it does not show 0,00.
    EXPECT_EQ(formatter.formatEditUpdate({"0,01", 4, 4}, {"abc", 3, 3}), (ValorEdicao{"", 0, 0}));
}

// 11 digits get the CPF mask and 14 the CNPJ mask, counted without punctuation, so a masked number
// comes out the same. With 13 digits the input is returned as typed, punctuation included.
TEST(DocumentoFormatterTest, MascaraPorQuantidadeDeDigitos) {
    EXPECT_EQ(DocumentoFormatter::format("52998224725"), "529.982.247-25");
    EXPECT_EQ(DocumentoFormatter::format("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(DocumentoFormatter::format("11.222.333/0001-81"), "11.222.333/0001-81");
    EXPECT_EQ(DocumentoFormatter::format("11.222.333/0001-8"), "11.222.333/0001-8");
    EXPECT_EQ(DocumentoFormatter::format("1122233300018"), "1122233300018");
}

TEST(NumeroNotaTest, NumeroDaNfseVemDaChaveENaoDoRegistro) {
    const std::string chave = "42054072211222333000181000000000001226123959059670";
    // Digits 24 to 36 of the key, 0000000000012, hold the note's number, given without leading
    // zeros. The 4 passed to the titles is the DPS number, which must not appear while the key is
    // usable.
    EXPECT_EQ(NumeroNota::daChave(chave), std::optional<std::string>("12"));
    EXPECT_EQ(NumeroNota::titulo(chave, 4), "NFS-e nº 12");
    EXPECT_EQ(NumeroNota::tituloFalado(chave, 4), "NFS-e número 12");
    // Without a key (a draft, a rejected note), or with one that is not a key, the DPS number.
    for (const std::optional<std::string>& semNumero :
         {std::optional<std::string>{}, std::optional<std::string>("123"),
          std::optional<std::string>("4205407221122233300018100000000000122612395905967X"),
          std::optional<std::string>("42054072211222333000181000000000000026123959059670")}) {
        // The unusable keys are, in order, absent, too short, ending in a letter, and well formed
        // but with a note number of zero.
        EXPECT_EQ(NumeroNota::titulo(semNumero, 4), "DPS nº 4") << semNumero.value_or("(nenhuma)");
    }
}

// The type is put in front unless the street already contains it as a whole word, at any position.
// The comparison ignores case, accented letters included, and the street's own spelling is kept.
// Outer spaces are trimmed, a blank type counts as none, and a hyphen ends a word, so RUA-NOVA
// contains RUA.
TEST(EnderecoMapperTest, Montar) {
    struct Caso {
        const char* logradouro;
        std::optional<std::string> tipo;
        const char* esperado;
    };
    const Caso casos[] = {
        {"AV PAULISTA", "AV", "AV PAULISTA"},
        {"PAULISTA", "AVENIDA", "AVENIDA PAULISTA"},
        {"JOAO RUA", "RUA", "JOAO RUA"},
        {"  das Flores ", std::nullopt, "das Flores"},
        {"das Flores", "  ", "das Flores"},
        {" Rua das Flores", " rua ", "Rua das Flores"},
        {"ÁGUA VERDE", "água", "ÁGUA VERDE"},
        {"TRAVESSAO", "TRAVESSA", "TRAVESSAO"},   // begins with the type: kept as is
        {"PRAÇA RUAS", "RUA", "RUA PRAÇA RUAS"},  // RUA only inside a longer word
        {"B. RUA-NOVA", "rua", "B. RUA-NOVA"},
        {"DOS ANJOS", "R.", "R. DOS ANJOS"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(EnderecoMapper::montar(caso.logradouro, caso.tipo), caso.esperado) << caso.logradouro;
    }
}

}  // namespace
}  // namespace quenora
