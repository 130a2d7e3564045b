/*
 * Checks the gzip and base64 helpers against the system's own tools in both directions, then their
 * refusal of malformed, truncated, extended and oversized input.
 */
#include <gtest/gtest.h>

#include "services/sefin/gzip_base64.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

TEST(GzipBase64, IdaEVoltaComAsFerramentasDoSistema) {
    const std::string xml = "<DPS>ação & \"aspas\" <x/>\n</DPS>";
    PastaTemporaria pasta;
    gravarArquivo(pasta / "x.b64", gzipBase64(xml));
    const auto sistema = executar("base64 -d " + aspas((pasta / "x.b64").string()) + " | gzip -dc");
    EXPECT_EQ(sistema.saida, xml);

    gravarArquivo(pasta / "y.xml", xml);
    const auto daFerramenta = executar("gzip -c " + aspas((pasta / "y.xml").string()) + " | base64 -w0");
    EXPECT_EQ(gunzipBase64(daFerramenta.saida), xml);
}

TEST(GzipBase64, EntradasInvalidasSaoRecusadas) {
    // In turn: a length not divisible by four, padding before the end, a space, characters outside
    // the alphabet, and valid text with a trailing newline. The last is why the base64 tool above
    // needs -w0.
    for (const std::string base64 : {"abc", "ab=c", "a b=", "@@@@", "YWJj\n"}) {
        EXPECT_THROW(decodificarBase64(base64), CodificacaoException) << base64;
    }
    EXPECT_EQ(decodificarBase64("YWI="), "ab");
    EXPECT_EQ(decodificarBase64(""), "");

    const std::string gzip = comprimirGzip("conteúdo da NFS-e");
    EXPECT_THROW(descomprimirGzip("não é gzip"), CodificacaoException);
    // Gzip ends with an 8-byte trailer of checksum and length; cutting 6 bytes leaves the
    // compressed data whole but the trailer incomplete.
    EXPECT_THROW(descomprimirGzip(gzip.substr(0, gzip.size() - 6)), CodificacaoException);
    EXPECT_THROW(descomprimirGzip(gzip + "lixo"), CodificacaoException);
}

// A small answer must not be able to expand without limit in memory.
TEST(GzipBase64, ExpansaoAlemDoLimiteEhRecusada) {
    const std::string zeros(4 * 1024 * 1024, '\0');
    const std::string bomba = comprimirGzip(zeros);
    EXPECT_LT(bomba.size(), 10'000u);
    // The 4 MiB of zeros exceed the 1 MiB limit passed here but fit the default one used below.
    EXPECT_THROW(descomprimirGzip(bomba, 1024 * 1024), CodificacaoException);
    EXPECT_EQ(descomprimirGzip(bomba).size(), zeros.size());
}

}  // namespace
}  // namespace quenora::teste
