// The export's parallel Deflate: the window of entries held in memory, and each entry read back
// with zlib's own inflater.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/arquivos/fonte_zip_nota_p.h"
#include "support/ambiente_teste.h"

namespace quenora::exportacao_zip {
namespace {

namespace fs = std::filesystem;

std::string inflarBruto(const std::vector<unsigned char>& dados, std::size_t tamanho) {
    std::string saida(tamanho, '\0');
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = const_cast<unsigned char*>(dados.data());
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<unsigned char*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    saida.resize(saida.size() - z.avail_out);
    inflateEnd(&z);
    return saida;
}

class CompressaoParalelaTest : public teste::TesteComDocumentos {
  protected:
    fs::path arquivo(int i, const std::string& conteudo) {
        const auto caminho = documentos() / ("nota_" + std::to_string(i) + ".xml");
        teste::gravarArquivo(caminho, conteudo);
        return caminho;
    }
};

// However many files and however fast the workers, no more than the window is read ahead of the
// writer; every entry inflates back to its file, with the file's CRC-32.
TEST_F(CompressaoParalelaTest, JanelaLimitaAsEntradasEmMemoriaEEntradasVoltamIguais) {
    std::vector<std::string> conteudos;
    std::vector<fs::path> arquivos;
    for (int i = 0; i < 200; ++i) {
        conteudos.push_back(
            i == 0 ? "" : "<NFSe>" + std::string(static_cast<std::size_t>(i) * 53, 'n') + "</NFSe>");
        arquivos.push_back(arquivo(i, conteudos.back()));
    }
    constexpr std::size_t kJanela = 3;
    CompressaoParalela compressao(arquivos, 6, kJanela, 8);
    EXPECT_EQ(compressao.janela(), kJanela);
    for (std::size_t i = 0; i < conteudos.size(); ++i) {
        const auto entrada = compressao.retirar(i);
        ASSERT_EQ(entrada.erroZip, ZIP_ER_OK) << i;
        EXPECT_EQ(entrada.tamanho, conteudos[i].size());
        EXPECT_EQ(entrada.crc, crc32(0, reinterpret_cast<const Bytef*>(conteudos[i].data()),
                                     static_cast<uInt>(conteudos[i].size())));
        EXPECT_EQ(inflarBruto(entrada.dados, conteudos[i].size()), conteudos[i]) << i;
    }
    EXPECT_GE(compressao.maximoEmMemoria(), 1u);
    EXPECT_LE(compressao.maximoEmMemoria(), kJanela);
}

// A file gone since it was listed is that entry's error; the entries after it still come, and a
// writer that stops early (a failed or cancelled zip) leaves no worker behind.
TEST_F(CompressaoParalelaTest, ArquivoAusenteEUmErroDaEntradaEParadaAntecipadaTermina) {
    const std::vector<fs::path> arquivos = {arquivo(1, "<a/>"), documentos() / "sumiu.xml",
                                            arquivo(3, "<c/>"), arquivo(4, "<d/>"), arquivo(5, "<e/>")};
    {
        CompressaoParalela compressao(arquivos, 6, 2, 2);
        EXPECT_EQ(compressao.retirar(0).erroZip, ZIP_ER_OK);
        const auto ausente = compressao.retirar(1);
        EXPECT_EQ(ausente.erroZip, ZIP_ER_OPEN);
        EXPECT_EQ(ausente.erroSistema, ENOENT);
        const auto depois = compressao.retirar(2);
        ASSERT_EQ(depois.erroZip, ZIP_ER_OK);
        EXPECT_EQ(inflarBruto(depois.dados, depois.tamanho), "<c/>");
        // Out of order is refused rather than handing over another file's data.
        EXPECT_EQ(compressao.retirar(4).erroZip, ZIP_ER_INTERNAL);
    }  // entries 3 and 4 never taken: the destructor stops and joins the workers
}

}  // namespace
}  // namespace quenora::exportacao_zip
