/*
 * Checks on a real file system what the program leaves in the documents folder: which abandoned
 * temporary files disappear when the database opens, and which permissions new files and folders
 * get. The clean-up test lays out files, opens the database and looks at what survived. The
 * permission tests set a permissive umask first, then create files through the database, the
 * services and the atomic-write helper, and read the modes back. The umask belongs to the whole
 * process, so a guard restores it when each of those tests ends.
 */
#include "platform/arquivos_privados.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "data/db/database.h"
#include "data/repositories/exportacao_repo.h"
#include "data/repositories/nota_repo.h"
#include "services/arquivos/arquivo_atomico.h"
#include "services/arquivos/exportacao_service.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::gravarArquivo;

class ArquivosPrivadosTest : public teste::TesteComDocumentos {};

// Start-up clears the temporary files that killed writes left, and nothing else: not a write
// in flight (recent), not a user's file that only looks like ours.
TEST_F(ArquivosPrivadosTest, AberturaRemoveSoTemporariosNossosAbandonados) {
    struct Caso {
        // Relative to the documents folder, which is joined in front both when the file is created
        // and when it is checked.
        fs::path arquivo;
        bool antigo;
        bool removido;
    };
    const std::vector<Caso> casos = {
        {"notas/7/.nfse.xml.tmp-123456789", true, true},
        {"notas/7/.danfse.pdf.tmp-42", true, true},
        {".nfse_export_competencia_2025-03.zip.tmp-98765", true, true},
        {".nfse_export_competencia_2025-03.zip.tmp-98765.a1B2c3", true, true},  // libzip's
        {"notas/7/.nfse.xml.tmp-555", false, false},                            // in flight
        {".nfse_export_2025.zip.tmp-77", false, false},
        {"notas/7/nfse.xml.tmp-1", true, false},  // not hidden: the user's
        {".planilha.tmp-abc", true, false},
        {".relatorio.tmp-12.bak", true, false},
        {".notas.tmp-12.abcdefg", true, false},
        {"outra/.nfse.xml.tmp-99", true, false},  // outside the folders we write
        {"notas/7/nfse.xml", true, false},
        {"quenora.sqlite.tmp-3", true, false},
    };
    for (const auto& caso : casos) {
        const fs::path arquivo = documentos() / caso.arquivo;
        fs::create_directories(arquivo.parent_path());
        gravarArquivo(arquivo, "x");
        if (caso.antigo) {
            // Only age separates some cases: ".nfse.xml.tmp-123456789" is put back one hour and
            // must go, while ".nfse.xml.tmp-555" keeps its fresh write time and must stay.
            fs::last_write_time(arquivo, fs::file_time_type::clock::now() - 1h);
        }
    }

    // All files must exist with their final times before this point, because opening the database
    // is the only step between the setup and the check.
    AppDatabase db(documentos() / "quenora.sqlite");
    db.abrir();

    // Checks both directions: a leftover that survives fails, and so does a file deleted by
    // mistake.
    for (const auto& caso : casos) {
        EXPECT_EQ(fs::exists(documentos() / caso.arquivo), !caso.removido) << caso.arquivo;
    }
}

// Sets the process umask and puts back the previous one on scope exit, even when an ASSERT returns
// early. Copying is disabled because each copy would restore the mask again.
class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mascara) : _anterior(::umask(mascara)) {}
    ~UmaskGuard() { ::umask(_anterior); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

  private:
    mode_t _anterior;
};

// With the usual umask 022, everything stored under the documents folder is still owner-only.
TEST_F(ArquivosPrivadosTest, ArquivosEPastasCriadosSaoSoDoDono) {
    // Under 022 a file requested as 0666 ends up 0644 and a folder requested as 0777 ends up 0755,
    // so default modes would fail the checks below.
    const UmaskGuard umask(022);
    const fs::path pasta = documentos() / "nova" / "documentos";
    ::setenv("QUENORA_DOCUMENTS_DIR", pasta.c_str(), 1);

    // The environment variable has to be set before this call, since the database is expected
    // inside that folder.
    auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    db->abrir();
    // A write makes SQLite create the -wal file checked below. The connection stays open until the
    // end of the test, as closing the last one normally removes that file.
    db->execute("CREATE TABLE rascunho (x INTEGER)");
    const NotaArquivoService notas(nullptr);
    const fs::path nfse = notas.salvarXmlNfse(1, "<NFSe/>");
    const fs::path pdf = notas.salvarDanfsePdf(1, "%PDF");
    ExportacaoService exportacao(std::make_shared<NotaRepo>(db), std::make_shared<ExportacaoRepo>(db));
    const auto zip = exportacao.gerarZip("competencia_2025-03", {NotaComTomador{}});
    // Stops here on failure, because the optional path is dereferenced in the list below.
    ASSERT_TRUE(zip.sucesso && zip.caminhoArquivo) << zip.mensagemErro.value_or("");

    const std::vector<std::pair<fs::path, fs::perms>> esperados = {
        {documentos() / "nova", arquivos_privados::kModoPasta},
        {pasta, arquivos_privados::kModoPasta},
        {pasta / "notas", arquivos_privados::kModoPasta},
        {pasta / "notas" / "1", arquivos_privados::kModoPasta},
        {pasta / "quenora.sqlite", arquivos_privados::kModoArquivo},
        {pasta / "quenora.sqlite-wal", arquivos_privados::kModoArquivo},
        {nfse, arquivos_privados::kModoArquivo},
        {pdf, arquivos_privados::kModoArquivo},
        {*zip.caminhoArquivo, arquivos_privados::kModoArquivo},
    };
    for (const auto& [caminho, modo] : esperados) {
        ASSERT_TRUE(fs::exists(caminho)) << caminho;
        // The comparison is exact, so a mode that is too strict fails as well as one that is too
        // open.
        EXPECT_EQ(fs::status(caminho).permissions(), modo) << caminho;
    }
}

// The temporary file the export fills is owner-only from the start.
TEST_F(ArquivosPrivadosTest, TemporarioDaExportacaoESoDoDono) {
    const UmaskGuard umask(022);
    const fs::path temporario = arquivo_atomico::criarTemporarioAoLado(documentos() / "a.zip");
    // Ties the name generator to the recogniser, so that changing one name format without the
    // other shows up here.
    EXPECT_TRUE(arquivos_privados::ehNomeTemporario(temporario.filename().string())) << temporario;
    // Read before any content is written, so the restriction must come from the creation itself
    // and not from a later step.
    EXPECT_EQ(fs::status(temporario).permissions(), arquivos_privados::kModoArquivo);
}

}  // namespace
}  // namespace quenora
