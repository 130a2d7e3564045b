// The whole fiscal record of notes issued against the sandbox survives a backup, the loss of the
// documents folder and a restore elsewhere: rows compared by sqlite3, files by sha256sum.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "cenario_emissao.h"
#include "core/errors/app_exception.h"
#include "data/db/tables.h"
#include "services/backup/backup_service.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;

// Every table's rows, in order, as the sqlite3 tool prints them.
std::string linhasDoBanco(const fs::path& banco) {
    std::string linhas;
    for (const TabelaDef* tabela : tabelas::todas()) {
        const auto r = executar("sqlite3 -header " + aspas(banco.string()) + " " +
                                aspas("SELECT * FROM \"" + tabela->nome + "\" ORDER BY 1, 2"));
        EXPECT_EQ(r.codigo, 0) << r.erro;
        linhas += "== " + tabela->nome + "\n" + r.saida;
    }
    return linhas;
}

std::map<std::string, std::string> hashesDe(const fs::path& pasta) {
    std::map<std::string, std::string> hashes;
    for (const auto& item : fs::recursive_directory_iterator(pasta)) {
        if (item.is_regular_file()) {
            hashes[item.path().lexically_relative(pasta).string()] =
                executar("sha256sum " + aspas(item.path().string())).saida.substr(0, 64);
        }
    }
    return hashes;
}

class BackupIdaEVolta : public teste::ComSandbox {};

TEST_F(BackupIdaEVolta, NotasEmitidasVoltamIguaisEmOutraPastaEAdulteracaoEEncontrada) {
    const auto tomador = prepararEmissao();
    for (int i = 0; i < 3; ++i) {
        const auto saida = cenario->emissao->emitir(cenario->entrada(tomador));
        ASSERT_TRUE(saida.sucesso);
    }
    teste::PastaTemporaria fora;
    const auto backup = BackupService(cenario->db, documentos()).criar(fora / "backups", 30).arquivo;

    const auto linhas = linhasDoBanco(documentos() / AppDatabase::kNomeArquivo);
    const auto arquivos = hashesDe(documentos() / "notas");
    ASSERT_EQ(arquivos.size(), 9u);  // DPS, NFS-e and DANFSe of each note
    ASSERT_NE(linhas.find("notas/3/danfse.pdf"), std::string::npos) << linhas;

    // The machine is lost: only the backup remains.
    cenario.reset();
    for (const auto& item : fs::directory_iterator(documentos())) {
        fs::remove_all(item.path());
    }
    const auto restaurado = BackupService::restaurar(backup, fora / "nova");
    EXPECT_EQ(restaurado.notas, 3);
    EXPECT_EQ(restaurado.empresas, 1);
    EXPECT_EQ(linhasDoBanco(fora / "nova" / AppDatabase::kNomeArquivo), linhas);
    EXPECT_EQ(hashesDe(fora / "nova/notas"), arquivos);

    // One NFS-e replaced inside the zip by the zip tool (a consistent entry): only its hash tells.
    const std::string nfse =
        arquivos.rbegin()->first.substr(0, arquivos.rbegin()->first.find('/')) + "/nfse.xml";
    fs::create_directories(fora / "adulterar/notas" / fs::path(nfse).parent_path());
    teste::gravarArquivo(fora / "adulterar/notas" / nfse, "<NFSe>outra</NFSe>");
    ASSERT_EQ(executar("cd " + aspas((fora / "adulterar").string()) + " && zip -q " + aspas(backup.string()) +
                       " " + aspas("notas/" + nfse))
                  .codigo,
              0);
    try {
        BackupService::verificar(backup);
        FAIL() << "verificar aceitou o backup adulterado";
    } catch (const BusinessException& erro) {
        EXPECT_NE(erro.message().find("“notas/" + nfse + "”"), std::string::npos) << erro.message();
    }
}

}  // namespace
}  // namespace quenora
