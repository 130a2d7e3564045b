// Every quenora-cli output path the user names refuses a symbolic link (to a file, to a folder,
// dangling) before any work, and leaves the link and what it points to untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;

// Runs each command that writes a document against three kinds of symbolic link and expects the
// same refusal, then checks that a regular file in that place is still overwritten. The links,
// their targets and the folder's entry count are compared after the runs, so a write through a
// link or a leftover file shows up. The expected sentence is assembled from the option name and
// the document kind stored with each command.
const std::string kFixtures = std::string(QUENORA_SOURCE_DIR) + "/tests/fixtures/nfse/";
const std::string kChave = "35503082212345678000195000000000000007250400000002";

class CliSaidaLink : public teste::TesteComDocumentos {
  protected:
    teste::ResultadoComando cli(const std::string& argumentos) {
        // Arguments are not quoted here; the callers have already done it for each path.
        return executar(aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }
};

TEST_F(CliSaidaLink, LinkRecusadoSemSeguirNemSubstituir) {
    const fs::path pasta = documentos() / "saidas";
    // Creates both levels at once; subpasta stays empty so that a write through its link can be
    // noticed.
    fs::create_directories(pasta / "subpasta");
    const fs::path alvo = pasta / "existente.pdf";
    teste::gravarArquivo(alvo, "conteúdo original");
    fs::create_symlink(alvo, pasta / "para-arquivo.pdf");
    fs::create_symlink(pasta / "subpasta", pasta / "para-pasta");
    // Creating a link does not require its target to exist. fs::exists follows links and answers
    // false for this one, so a check based on it would take the path for a free name.
    fs::create_symlink(pasta / "nao-existe.pdf", pasta / "quebrado.pdf");

    struct Comando {
        std::string argumentos;  // the output path follows
        std::string opcao;
        std::string arquivo;
    };
    // Each argument string ends with the output option, since the loop appends the link's path.
    // The test creates no note 1 and no company 1, so getting the link sentence also shows that
    // the path is checked before those are looked up.
    const Comando comandos[] = {
        {"danfse --xml " + aspas(kFixtures + "nfse_producao_iss_retido.xml") + " --chave " + kChave +
             " --saida",
         "--saida", "arquivo PDF"},
        {"nota danfse 1 --saida", "--saida", "arquivo PDF"},
        {"sefin consultar-nfse --empresa 1 " + kChave + " --saida", "--saida", "arquivo XML"},
        {"sefin emitir --empresa 1 " + aspas(kFixtures + "nfse_producao_iss_retido.xml") + " --saida-nfse",
         "--saida-nfse", "arquivo XML"},
    };
    const fs::path links[] = {pasta / "para-arquivo.pdf", pasta / "para-pasta", pasta / "quebrado.pdf"};
    for (const auto& comando : comandos) {
        for (const auto& link : links) {
            SCOPED_TRACE(comando.argumentos + " " + link.filename().string());
            // Read before the command runs, to compare with the link's target afterwards.
            const auto alvoAntes = fs::read_symlink(link);
            const auto r = cli(comando.argumentos + " " + aspas(link.string()));
            EXPECT_EQ(r.codigo, 1);
            EXPECT_EQ(r.erro, comando.opcao +
                                  " indica um link simbólico; informe o caminho de um arquivo comum para o " +
                                  comando.arquivo + ".\n");
            EXPECT_TRUE(r.saida.empty()) << r.saida;
            // symlink_status looks at the link itself, where status would follow it. The assertion
            // is fatal because read_symlink throws on a path that is no longer a link.
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
            EXPECT_EQ(fs::read_symlink(link), alvoAntes);
        }
    }
    EXPECT_EQ(teste::lerArquivo(alvo), "conteúdo original");
    EXPECT_TRUE(fs::is_empty(pasta / "subpasta"));
    // The dangling link's target must not have been created through the link.
    EXPECT_FALSE(fs::exists(pasta / "nao-existe.pdf"));
    // Nothing else was left beside the links (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()), 5);
}

// A regular file is still replaced, atomically, by the new document.
TEST_F(CliSaidaLink, ArquivoComumESubstituido) {
    const fs::path saida = documentos() / "danfse.pdf";
    // The old content is not a PDF, so pdftotext succeeding below proves that the file was
    // replaced.
    teste::gravarArquivo(saida, "antigo");
    const auto r = cli("danfse --xml " + aspas(kFixtures + "nfse_producao_iss_retido.xml") + " --chave " +
                       kChave + " --saida " + aspas(saida.string()));
    ASSERT_EQ(r.codigo, 0) << r.erro;
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(saida)));
    const auto texto = executar("pdftotext " + aspas(saida.string()) + " -");
    EXPECT_EQ(texto.codigo, 0);
    EXPECT_NE(texto.saida.find(kChave), std::string::npos);
}

}  // namespace
}  // namespace quenora
