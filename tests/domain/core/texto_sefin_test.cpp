/*
 * Checks the clean-up of single-line text against the characters SEFIN accepts. The rows of
 * casos() feed two tests: one compares normalizarLinha, linhaAceita and exigirLinha with the
 * expected value or refusal, the other writes the accepted results to XML and has xmllint validate
 * them against a schema pattern. The second needs the xmllint command on the machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/app_exception.h"
#include "core/utils/texto_sefin.h"

namespace quenora {
namespace {

struct CasoLinha {
    std::string nome;
    std::string digitado;
    std::string esperado;
    // Empty when the text is accepted; otherwise the refused character itself, or its U+ code as
    // in "U+0001".
    std::optional<std::string> recusado;
};

const std::vector<CasoLinha>& casos() {
    // Literals such as "a\x01" "b" are split because b is a hexadecimal digit and would otherwise
    // become part of the escape.
    static const std::vector<CasoLinha> lista = {
        {"ja_aceito", "Rua das Acácias, 12", "Rua das Acácias, 12", {}},
        {"espaco_final", "Sala 3 ", "Sala 3", {}},
        {"espacos_e_quebras", "  Bloco\tB\r\n  apto 4  ", "Bloco B apto 4", {}},
        {"nbsp_e_estreito", "Centro\u00A0Histórico\u202F2", "Centro Histórico 2", {}},
        {"aspas_tipograficas", "Edifício \u201CAurora\u201D d\u2019Ávila", "Edifício \"Aurora\" d'Ávila", {}},
        {"travessoes", "Km 12\u2013B \u2014 fundos", "Km 12-B - fundos", {}},
        {"reticencias", "ver anexo\u2026", "ver anexo...", {}},
        {"largura_zero", "Lo\u200Bja\uFEFF 1", "Loja 1", {}},
        {"latin1_inteiro", "ªº¿×÷ÿ", "ªº¿×÷ÿ", {}},
        {"emoji", "Casa 🏠 2", "Casa 🏠 2", "🏠"},
        {"euro", "Valor €", "Valor €", "€"},
        {"controle",
         "a\x01"
         "b",
         "a\x01"
         "b",
         "U+0001"},
        {"marca_direcao", "a\u200Eb", "a\u200Eb", "U+200E"},
        {"utf8_invalido",
         "a\xFF"
         "b",
         "a\uFFFD"
         "b",
         "U+FFFD"},
        {"so_espacos", " \u00A0\t ", "", {}},
    };
    return lista;
}

class TextoSefinTest : public ::testing::TestWithParam<CasoLinha> {};

TEST_P(TextoSefinTest, NormalisesOrNamesTheRefusedCharacter) {
    const auto& caso = GetParam();
    const auto resultado = texto_sefin::normalizarLinha(caso.digitado);
    // A refused character stays in the value; invalid UTF-8 is the case that changes, with U+FFFD
    // in place of the bad byte.
    EXPECT_EQ(resultado.valor, caso.esperado);
    EXPECT_EQ(resultado.caractereRecusado, caso.recusado);
    // Text made only of spaces becomes an empty line, which counts as accepted here.
    EXPECT_EQ(texto_sefin::linhaAceita(resultado.valor), !caso.recusado.has_value());
    if (caso.recusado) {
        try {
            texto_sefin::exigirLinha(caso.digitado, texto_sefin::kComplemento);
            FAIL() << "aceitou " << caso.digitado;
        } catch (const ValidationException& erro) {
            EXPECT_EQ(erro.field(), "complemento");
            EXPECT_EQ(erro.message(),
                      "O complemento contém um caractere não aceito pela SEFIN: " + *caso.recusado);
        }
    } else {
        EXPECT_EQ(texto_sefin::exigirLinha(caso.digitado, texto_sefin::kComplemento), caso.esperado);
    }
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Casos, TextoSefinTest, ::testing::ValuesIn(casos()),
                         [](const auto& info) { return info.param.nome; });

TEST(TextoSefinTest, AcceptedResultsMatchTheLayoutPatternUnderXmllint) {
    // The layout's single-line type, written independently of the rule above.
    const auto pasta = std::filesystem::temp_directory_path() / "quenora_texto_sefin";
    std::filesystem::create_directories(pasta);
    // The pattern allows 1 to 1000 characters (1 + up to 998 + 1, or a single one) with no space
    // at either end.
    std::ofstream(pasta / "linha.xsd") << R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="linhas"><xs:complexType><xs:sequence>
    <xs:element name="l" maxOccurs="unbounded"><xs:simpleType><xs:restriction base="xs:string">
      <xs:pattern value="[!-&#xFF;]{1}[ -&#xFF;]{0,998}[!-&#xFF;]{1}|[!-&#xFF;]{1}"/>
    </xs:restriction></xs:simpleType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)";
    std::string documento = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><linhas>";
    int aceitos = 0;
    for (const auto& caso : casos()) {
        const auto resultado = texto_sefin::normalizarLinha(caso.digitado);
        // An empty value is left out because the pattern requires at least one character.
        if (!resultado.caractereRecusado && !resultado.valor.empty()) {
            std::string escapado;
            for (char c : resultado.valor) {
                // Unescaped, these two characters would start markup. Going byte by byte is
                // enough, since no multi-byte UTF-8 sequence contains an ASCII byte.
                escapado += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
            }
            documento += "<l>" + escapado + "</l>";
            ++aceitos;
        }
    }
    documento += "</linhas>";
    // Without this, a table with no accepted case would leave nothing to validate.
    ASSERT_GT(aceitos, 0);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(pasta / "linhas.xml") << documento;
    const std::string comando = "xmllint --noout --schema '" + (pasta / "linha.xsd").string() + "' '" +
                                (pasta / "linhas.xml").string() + "' 2>&1";
    std::string saida;
    if (FILE* processo = popen(comando.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, processo)) {
            saida += buffer;
        }
        // The status is zero only if the command ran and succeeded, so a machine without xmllint
        // fails here too, with the shell's message in saida.
        EXPECT_EQ(pclose(processo), 0) << saida;
    } else {
        FAIL() << "xmllint não executou";
    }
}

}  // namespace
}  // namespace quenora
