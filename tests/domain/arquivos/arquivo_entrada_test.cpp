// Input files named by the user: only regular files, bounded, never a blocking read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/errors/app_exception.h"
#include "services/arquivos/arquivo_entrada.h"
#include "support/ambiente_teste.h"

namespace quenora::teste {
namespace {

// Turns the outcome into text: the message of the ValidationException, or "aceito" when the read
// succeeds, so a file that should be refused fails the substring search below. An exception of
// another type is not caught here and fails the test.
std::string mensagemDe(const std::filesystem::path& caminho, std::size_t limite = 1024) {
    try {
        lerArquivoDeEntrada(caminho, limite, "o XML da NFS-e");
    } catch (const ValidationException& erro) {
        return erro.message();
    }
    return "aceito";
}

TEST(ArquivoEntrada, SoArquivosComunsDentroDoLimite) {
    PastaTemporaria pasta;
    const auto fifo = pasta / "fifo";
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto comum = pasta / "nota.xml";
    std::ofstream(comum) << "<NFSe/>";
    const auto grande = pasta / "grande.xml";
    std::ofstream(grande) << std::string(2048, 'x');
    std::filesystem::create_symlink(comum, pasta / "atalho.xml");

    EXPECT_EQ(lerArquivoDeEntrada(comum, 1024, "o XML da NFS-e"), "<NFSe/>");
    // The link is followed and its target judged, so a link to a regular file is accepted.
    EXPECT_EQ(lerArquivoDeEntrada(pasta / "atalho.xml", 1024, "o XML da NFS-e"), "<NFSe/>");
    const std::string naoComum = "não é um arquivo comum";
    EXPECT_NE(mensagemDe(fifo).find(naoComum), std::string::npos) << mensagemDe(fifo);
    EXPECT_NE(mensagemDe(pasta.caminho()).find(naoComum), std::string::npos);
    // This device never reaches end of file, so it has to be refused by its type.
    EXPECT_NE(mensagemDe("/dev/zero").find(naoComum), std::string::npos);
    EXPECT_NE(mensagemDe(grande).find("grande demais"), std::string::npos);
    EXPECT_NE(mensagemDe(pasta / "nada.xml").find("arquivo não encontrado"), std::string::npos);
}

}  // namespace
}  // namespace quenora::teste
