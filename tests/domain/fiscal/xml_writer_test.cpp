/*
 * Checks a streaming XML writer: the caller opens elements, adds attributes and text, closes them
 * in order and finally takes the finished string. The expected strings fix the exact bytes of the
 * output, including which characters are escaped, replaced or dropped and when an empty element is
 * shortened. Calls made in the wrong order must throw, and a last test lets xmllint read a
 * document back to confirm that text and attribute survive.
 */
#include "services/fiscal/xml_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/ambiente_teste.h"

namespace quenora {
namespace {

using teste::aspas;
using teste::executar;

TEST(XmlWriterTest, EscapaTexto) {
    struct Caso {
        std::string entrada;
        std::string esperado;
    };
    // Dropped characters must not hide a forbidden sequence: in the case with byte 02 between the
    // brackets and the sign, removal would leave a bare ]]> behind, so the check has to follow
    // what was written, not the input. The explicit length 8 keeps the text after the null byte.
    // Invalid UTF-8 gives one U+FFFD per bad byte, as the three for ED A0 80 show.
    const Caso casos[] = {
        {"a & b < c > d", "a &amp; b &lt; c > d"},
        {"x]]>y", "x]]&gt;y"},
        {"]]]>", "]]]&gt;"},
        {"] ]>", "] ]>"},
        {"aspas \" e ' ficam", "aspas \" e ' ficam"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"nul\x01\x08\x0B\x0C\x0E\x1F!", "nul!"},
        {std::string("zero\0fim", 8), "zerofim"},
        {"]]\x02>", "]]&gt;"},
        {"del\x7F", "del&#x7F;"},
        {"c1 \u0080 \u0084 \u0085 \u0090 \u009F \u00A0", "c1 &#x80; &#x84; \u0085 &#x90; &#x9F; \u00A0"},
        {"ação — €😀", "ação — €😀"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF.", "."},
        {"ruim \xC3 \xE2\x82 \xC0\x80 \xED\xA0\x80",
         "ruim \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(XmlWriter::escaparTexto(caso.entrada), caso.esperado) << caso.entrada;
    }
}

TEST(XmlWriterTest, EscapaAtributo) {
    EXPECT_EQ(XmlWriter::escaparAtributo("a\"b&c<d>e'f"), "a&quot;b&amp;c&lt;d>e'f");
    // Tab, line feed and carriage return become references only in attributes, where a parser
    // would otherwise turn them into blanks; in text they stay literal.
    EXPECT_EQ(XmlWriter::escaparAtributo("t\tl\nc\r"), "t&#x9;l&#xA;c&#xD;");
    EXPECT_EQ(XmlWriter::escaparAtributo("x\x01\x7F\u0090]]>"), "x&#x7F;&#x90;]]>");
}

// The short form is a request that holds only while nothing was written inside: an empty texto
// call already counts as content, and so does a child element.
TEST(XmlWriterTest, MarcasDeInicioEFimSalvoTagVaziaPedida) {
    XmlWriter w;
    w.declaracao();
    w.iniciarElemento("R");
    w.atributo("versao", "1.01");
    w.atributo("xmlns", "urn:x");
    w.elementoComTexto("vazio", "");
    w.iniciarElemento("semConteudo");
    w.encerrarElemento();
    w.iniciarElemento("curto");
    w.atributo("Algorithm", "a\"b");
    w.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    w.iniciarElemento("comTextoVazio");
    w.texto("");
    w.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    w.iniciarElemento("pai");
    w.iniciarElemento("filho");
    w.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    w.encerrarElemento(XmlWriter::FormaVazia::tagVazia);
    w.encerrarElemento();
    EXPECT_EQ(std::move(w).concluir(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R versao=\"1.01\" xmlns=\"urn:x\"><vazio></vazio>"
              "<semConteudo></semConteudo><curto Algorithm=\"a&quot;b\"/><comTextoVazio></comTextoVazio>"
              "<pai><filho/></pai></R>");
}

// The first two refusals leave the writer usable, since the same object then opens an element.
// Attributes are closed off once content starts, and the document cannot be finished while an
// element is open.
TEST(XmlWriterTest, UsoIndevidoFalha) {
    XmlWriter w;
    EXPECT_THROW(w.texto("x"), std::logic_error);
    EXPECT_THROW(w.encerrarElemento(), std::logic_error);
    w.iniciarElemento("a");
    w.texto("x");
    EXPECT_THROW(w.atributo("b", "c"), std::logic_error);
    EXPECT_THROW(std::move(w).concluir(), std::logic_error);
}

// xmllint reads the output back: it must be well-formed and carry the text as written, minus
// the characters XML cannot hold.
TEST(XmlWriterTest, XmllintLeDeVoltaOTextoEOAtributo) {
    const std::string original = "a & b < c > ]]> \" ' \u0090 \u007F ação\tfim";
    XmlWriter w;
    w.declaracao();
    w.iniciarElemento("r");
    w.atributo("v", original + "\x01");
    // The control characters are added outside original because they must vanish, so both readings
    // can be compared with original itself.
    w.texto(original + "\x01\x1F");
    w.encerrarElemento();
    const std::string xml = std::move(w).concluir();
    teste::PastaTemporaria pasta;
    teste::gravarArquivo(pasta / "r.xml", xml);
    const auto arquivo = aspas((pasta / "r.xml").string());
    const auto valida = executar("xmllint --noout " + arquivo);
    ASSERT_EQ(valida.codigo, 0) << valida.erro;
    // The extra line break comes from xmllint, which ends its output with one.
    EXPECT_EQ(executar("xmllint --xpath 'string(/r)' " + arquivo).saida, original + "\n");
    // Attribute normalisation would turn a literal tab into a blank; the reference keeps it.
    EXPECT_EQ(executar("xmllint --xpath 'string(/r/@v)' " + arquivo).saida, original + "\n");
}

}  // namespace
}  // namespace quenora
