/*
 * Runs NotaArquivoService against real files in the fixture's documents folder, with only the
 * dialog, the logger and the clock replaced. Saving writes dps.xml, nfse.xml and danfse.pdf under
 * notas/<id>; lookup, export, PDF rendering and deletion then start from those files, so most
 * tests save before they call anything else. The results are checked on disk and through external
 * tools, not just through return values. Some failures must reach the caller as exceptions, while
 * others must only be logged, which the captured log lines show.
 */
#include "services/arquivos/nota_arquivo_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/errors/app_exception.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::gravarArquivo;
using teste::lerArquivo;

// Keeps every line the service logs.
class LoggerCaptura : public AppLogger {
  public:
    LoggerCaptura() : AppLogger(true) {}
    std::vector<std::string> linhas;

    // Matches a fragment anywhere in a line, so a test can fix the start of a message such as
    // "falha ao gerar danfse: " and leave the error text after it open.
    bool registrou(const std::string& trecho) const {
        return std::any_of(linhas.begin(), linhas.end(),
                           [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
    }

  protected:
    // The view is copied into a string, because the text it points to need not outlive the call.
    void escrever(std::string_view linha) noexcept override { linhas.emplace_back(linha); }
};

// Answers with a path chosen beforehand (or none, as a cancel) and records what it was shown.
class DialogoRoteirizado : public SaveFileDialog {
  public:
    // Starts empty, so the dialog acts as cancelled until a test sets a path. The answer stays in
    // force for later calls until it is changed.
    std::optional<fs::path> resposta;
    int chamadas = 0;
    std::string titulo, nomeSugerido, extensao;

    std::optional<fs::path> salvarComo(const std::string& t, const std::string& nome,
                                       const std::string& ext) override {
        // Count and arguments are recorded before answering, so a cancelled call leaves its trace
        // too.
        ++chamadas;
        titulo = t;
        nomeSugerido = nome;
        extensao = ext;
        return resposta;
    }
};

// 7 March 2025, 12:00 in Brasília.
const DataHora kMeioDia7DeMarco = std::chrono::sys_days{std::chrono::year{2025} / 3 / 7} + 15h;

class NotaArquivoServiceTest : public teste::TesteComDocumentos {
  protected:
    void SetUp() override {
        // This override replaces the base one, so the base setup has to be called by hand, and
        // first.
        TesteComDocumentos::SetUp();
        dialogo = std::make_shared<DialogoRoteirizado>();
        logger = std::make_shared<LoggerCaptura>();
        // At an offset of -3h the instant 15:00 UTC reads as 12:00 local time. The service and the
        // PDF builder share this clock, so both see the same moment.
        const auto relogio = std::make_shared<RelogioFixo>(kMeioDia7DeMarco, -3h);
        servico = std::make_unique<NotaArquivoService>(
            dialogo, logger, relogio,
            std::make_shared<DanfsePdfBuilder>(fs::path(QUENORA_SOURCE_DIR) / "assets",
                                               "https://www.nfse.gov.br", relogio));
    }

    // Spells out the expected layout apart from the service: id 7 gives notas/7 under the
    // documents folder.
    fs::path pastaNota(std::int64_t id) const { return documentos() / "notas" / std::to_string(id); }

    // Temporary files of the atomic writes never stay behind.
    static std::vector<std::string> sobras(const fs::path& pasta) {
        std::vector<std::string> nomes;
        // Looks at direct children only. The iterator throws if the folder does not exist, so
        // callers pass one that does.
        for (const auto& entrada : fs::directory_iterator(pasta)) {
            if (entrada.path().filename().string().find(".tmp-") != std::string::npos) {
                nomes.push_back(entrada.path().filename().string());
            }
        }
        return nomes;
    }

    // The service holds the same object, so an answer set in the middle of a test applies to its
    // next export.
    std::shared_ptr<DialogoRoteirizado> dialogo;
    std::shared_ptr<LoggerCaptura> logger;
    std::unique_ptr<NotaArquivoService> servico;
};

TEST_F(NotaArquivoServiceTest, GravaOsTresArquivosNaPastaDaNotaESobrescreve) {
    const auto dps = servico->salvarXmlDps(7, "<DPS>primeira versão, mais longa</DPS>");
    const auto nfse = servico->salvarXmlNfse(7, "<NFSe>ç</NFSe>");
    // The length is given because the text holds a NUL: 5 bytes before it, the NUL and 7 after
    // make 13. Built from the bare literal, the string would stop at "%PDF-" and the test would no
    // longer cover binary content.
    const auto pdf = servico->salvarDanfsePdf(7, std::string("%PDF-\0binario", 13));

    EXPECT_EQ(fs::path(dps), pastaNota(7) / "dps.xml");
    EXPECT_EQ(fs::path(nfse), pastaNota(7) / "nfse.xml");
    EXPECT_EQ(fs::path(pdf), pastaNota(7) / "danfse.pdf");
    EXPECT_EQ(lerArquivo(nfse), "<NFSe>ç</NFSe>");
    EXPECT_EQ(lerArquivo(pdf), std::string("%PDF-\0binario", 13));

    // The second text is shorter than the first, so an overwrite that did not drop the old content
    // would leave its tail in the file.
    EXPECT_EQ(servico->salvarXmlDps(7, "<DPS>segunda</DPS>"), dps);
    EXPECT_EQ(lerArquivo(dps), "<DPS>segunda</DPS>");
    EXPECT_TRUE(sobras(pastaNota(7)).empty());
}

TEST_F(NotaArquivoServiceTest, FalhaDeGravacaoChegaAoChamadorSemDeixarArquivoParcial) {
    // A directory where the file should go makes the final rename fail.
    fs::create_directories(pastaNota(3) / "nfse.xml" / "ocupado");
    EXPECT_THROW(servico->salvarXmlNfse(3, "<NFSe/>"), fs::filesystem_error);
    // The temporary file has to be gone even though the rename failed.
    EXPECT_TRUE(sobras(pastaNota(3)).empty());

    // The documents folder itself being a file: no folder can be made.
    gravarArquivo(documentos() / "notas-arquivo", "x");
    ::setenv("QUENORA_DOCUMENTS_DIR", (documentos() / "notas-arquivo").c_str(), 1);
    // The variable changes after the service has been built and used, so this holds only if the
    // documents folder is looked up on each call.
    EXPECT_THROW(servico->salvarXmlDps(1, "<DPS/>"), fs::filesystem_error);
}

TEST_F(NotaArquivoServiceTest, ArquivoDaNotaUsaOCaminhoGravadoDepoisAPasta) {
    const auto naPasta = servico->salvarXmlNfse(4, "<NFSe/>");
    const auto fora = documentos() / "copia_nfse.xml";
    gravarArquivo(fora, "<NFSe>fora</NFSe>");

    // The recorded path wins over the note's folder as long as that file exists.
    EXPECT_EQ(servico->arquivoDaNota(4, "nfse.xml", fora.string()), fora);
    // An empty recorded path counts as none.
    EXPECT_EQ(servico->arquivoDaNota(4, "nfse.xml", std::string()), fs::path(naPasta));
    EXPECT_EQ(servico->arquivoDaNota(4, "nfse.xml", std::nullopt), fs::path(naPasta));
    fs::remove(fora);
    // Once the recorded file is gone, the lookup falls back to the copy in the note's folder.
    EXPECT_EQ(servico->arquivoDaNota(4, "nfse.xml", fora.string()), fs::path(naPasta));
    EXPECT_EQ(servico->arquivoDaNota(4, "danfse.pdf", std::nullopt), std::nullopt);
    EXPECT_EQ(servico->arquivo(pastaNota(4).string()), std::nullopt) << "uma pasta não é um arquivo";

    // A mere lookup creates the base folder, not the note's.
    EXPECT_EQ(servico->arquivoDaNota(99, "nfse.xml", std::nullopt), std::nullopt);
    EXPECT_TRUE(fs::is_directory(documentos() / "notas"));
    EXPECT_FALSE(fs::exists(pastaNota(99)));
}

TEST_F(NotaArquivoServiceTest, NomeSugeridoComPrefixoEData) {
    // Without a prefix the name starts with "NFSe", and without a date it takes the clock's day.
    EXPECT_EQ(servico->nomeArquivoNota(std::nullopt, std::nullopt, "pdf"), "NFSe_2025_03_07.pdf");
    // Thirty days after 7 March is 6 April: 24 days reach 31 March and 6 remain.
    EXPECT_EQ(servico->nomeArquivoNota("12345678909", kMeioDia7DeMarco + 24h * 30, "xml"),
              "12345678909_2025_04_06.xml");
    // 01:00 UTC on the 8th is still the 7th in Brasília.
    EXPECT_EQ(servico->nomeArquivoNota("   ", kMeioDia7DeMarco + 10h, "pdf"), "NFSe_2025_03_07.pdf");
    // The slash becomes an underscore, so a prefix cannot add a folder to the name; the dots stay.
    EXPECT_EQ(servico->nomeArquivoNota("../x", kMeioDia7DeMarco, "pdf"), ".._x_2025_03_07.pdf");
}

TEST_F(NotaArquivoServiceTest, ExportarCopiaParaOCaminhoEscolhidoOuNadaAoCancelar) {
    const fs::path pdf = servico->salvarDanfsePdf(8, "%PDF-conteudo");
    const auto destino = documentos() / "escolhido.pdf";
    // The old content is longer than the PDF, so leftovers of it would show in the comparison
    // below.
    gravarArquivo(destino, "arquivo antigo que será substituído, mais longo");

    dialogo->resposta = destino;
    servico->exportar(pdf, "98765432000110", kMeioDia7DeMarco);
    EXPECT_EQ(dialogo->titulo, "Salvar como");
    EXPECT_EQ(dialogo->nomeSugerido, "98765432000110_2025_03_07.pdf");
    // No extension is passed to exportar: it follows the source file, "pdf" here and "xml" in the
    // next export.
    EXPECT_EQ(dialogo->extensao, "pdf");
    EXPECT_EQ(lerArquivo(destino), "%PDF-conteudo");
    EXPECT_TRUE(sobras(documentos()).empty());

    const auto outro = documentos() / "cancelado.xml";
    dialogo->resposta = std::nullopt;
    servico->exportar(servico->salvarXmlNfse(8, "<NFSe/>"), std::nullopt, std::nullopt);
    // The cancelled export still asked the dialog, hence two calls.
    EXPECT_EQ(dialogo->chamadas, 2);
    EXPECT_EQ(dialogo->nomeSugerido, "NFSe_2025_03_07.xml");
    EXPECT_FALSE(fs::exists(outro));

    const auto semPasta = documentos() / "pasta_inexistente" / "x.pdf";
    dialogo->resposta = semPasta;
    try {
        servico->exportar(pdf, std::nullopt, std::nullopt);
        // ADD_FAILURE lets the test go on, so the log check after the catch still runs.
        ADD_FAILURE() << "a pasta inexistente foi aceita";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.message(), "Não foi possível salvar o arquivo em \"" + semPasta.string() +
                                      "\". Verifique se a pasta existe e se você pode gravar nela.");
    }
    EXPECT_TRUE(logger->registrou("[NotaArquivoService] erro ao salvar cópia em " + semPasta.string()));
}

TEST_F(NotaArquivoServiceTest, BaixarEPersistirDanfseGeraDoXmlDadoOuDoDisco) {
    const auto xml = lerArquivo(fs::path(QUENORA_SOURCE_DIR) / "tests/fixtures/nfse/nfse_homologacao.xml");
    const auto chave = std::string("42054072212345678000195000000000000125250300000001");

    // Nothing was saved for note 5, so the PDF can only come from the XML passed in.
    const auto dado = servico->baixarEPersistirDanfse(chave, 5, xml);
    ASSERT_TRUE(dado);
    EXPECT_EQ(fs::path(*dado), pastaNota(5) / "danfse.pdf");
    EXPECT_EQ(lerArquivo(*dado).substr(0, 5), "%PDF-");
    EXPECT_TRUE(logger->registrou("[NotaArquivoService] danfse gerado: nota #5, " +
                                  std::to_string(fs::file_size(*dado)) + " bytes"));

    // Note 6 gets its XML on disk, and the call below leaves the argument out, which makes the
    // service read nfse.xml.
    servico->salvarXmlNfse(6, xml);
    const auto doDisco = servico->baixarEPersistirDanfse(chave, 6);
    ASSERT_TRUE(doDisco);
    EXPECT_TRUE(fs::exists(*doDisco));
    // The final "-" sends the extracted text to standard output, where executar captures it.
    const auto texto = teste::executar("pdftotext " + teste::aspas(*doDisco) + " -");
    EXPECT_NE(texto.saida.find(chave), std::string::npos);
}

// A status change renders the stored PDF again from the stored NFS-e: the file in the note's
// folder then says what the note is now.
TEST_F(NotaArquivoServiceTest, AtualizarDanfseDaSituacaoReescreveOPdfDaNota) {
    const auto xml = lerArquivo(fs::path(QUENORA_SOURCE_DIR) / "tests/fixtures/nfse/nfse_homologacao.xml");
    const auto chave = std::string("42054072212345678000195000000000000125250300000001");
    servico->salvarXmlNfse(30, xml);
    ASSERT_TRUE(servico->baixarEPersistirDanfse(chave, 30));
    // The last case returns to status 2 after 4 and 5, so a status left over from an earlier
    // rendering would be noticed.
    for (const auto& [status, situacao] : std::vector<std::pair<int, std::string>>{
             {4, "NFS-e Cancelada"}, {5, "NFS-e Substituída"}, {2, "NFS-e Gerada"}}) {
        const auto caminho = servico->atualizarDanfseDaSituacao(chave, 30, status);
        ASSERT_TRUE(caminho) << status;
        EXPECT_EQ(fs::path(*caminho), pastaNota(30) / "danfse.pdf");
        // UTF-8 output is requested so that the accent in "Substituída" compares byte for byte.
        const auto texto = teste::executar("pdftotext -enc UTF-8 " + teste::aspas(*caminho) + " -").saida;
        EXPECT_NE(texto.find(situacao), std::string::npos) << status << "\n" << texto;
    }
    // No stored NFS-e: nothing to render, nothing thrown.
    EXPECT_EQ(servico->atualizarDanfseDaSituacao(chave, 31, 4), std::nullopt);
}

TEST_F(NotaArquivoServiceTest, BaixarEPersistirDanfseSemXmlOuComFalhaNaoLanca) {
    EXPECT_EQ(servico->baixarEPersistirDanfse("chave", 9), std::nullopt);
    // The note's folder is created even when there is no XML to render.
    EXPECT_TRUE(fs::is_directory(pastaNota(9)));
    EXPECT_TRUE(fs::is_empty(pastaNota(9)));
    EXPECT_TRUE(logger->registrou("[NotaArquivoService] XML da nota #9 indisponível"));

    // An empty XML given is not replaced by the disk copy.
    servico->salvarXmlNfse(10, "<NFSe/>");
    EXPECT_EQ(servico->baixarEPersistirDanfse("chave", 10, std::string()), std::nullopt);
    EXPECT_TRUE(logger->registrou("[NotaArquivoService] XML da nota #10 indisponível"));

    // The tag is never closed, so rendering fails; the error ends up in the log and the caller
    // gets nullopt.
    EXPECT_EQ(servico->baixarEPersistirDanfse("chave", 11, std::string("<NFSe><sem fim")), std::nullopt);
    EXPECT_TRUE(logger->registrou("[ERROR] [NotaArquivoService] falha ao gerar danfse: "));
    EXPECT_FALSE(fs::exists(pastaNota(11) / "danfse.pdf"));

    // An unreadable nfse.xml (a symbolic link to itself) is logged and gives nothing.
    fs::create_directories(pastaNota(12));
    // The relative target is resolved from the link's own folder, so the link leads back to itself
    // and opening it fails.
    fs::create_symlink("nfse.xml", pastaNota(12) / "nfse.xml");
    EXPECT_EQ(servico->baixarEPersistirDanfse("chave", 12), std::nullopt);
    EXPECT_TRUE(logger->registrou("[ERROR] [NotaArquivoService] falha ao ler XML da nota #12: "));
}

TEST_F(NotaArquivoServiceTest, ExcluirRemoveSoAPastaDaNota) {
    servico->salvarXmlDps(20, "<DPS/>");
    servico->salvarDanfsePdf(20, "%PDF");
    // This file lies in the documents folder but outside notas/20, so it must survive the
    // deletion.
    const auto fora = documentos() / "guardado.pdf";
    gravarArquivo(fora, "%PDF");
    servico->salvarXmlDps(21, "<DPS/>");

    servico->excluirArquivosNota(20);
    EXPECT_FALSE(fs::exists(pastaNota(20)));
    EXPECT_TRUE(fs::exists(fora));
    EXPECT_TRUE(fs::exists(pastaNota(21) / "dps.xml"));

    servico->excluirArquivosNota(404);  // never had files
    EXPECT_TRUE(logger->linhas.empty() || !logger->registrou("erro ao excluir"))
        << "nota sem arquivos não é erro";

    // A failure is logged and swallowed: the documents path cannot hold a "notas" folder.
    gravarArquivo(documentos() / "nao-e-pasta", "x");
    ::setenv("QUENORA_DOCUMENTS_DIR", (documentos() / "nao-e-pasta").c_str(), 1);
    // An exception escaping from this bare call would fail the test, so it also checks that
    // nothing is thrown.
    servico->excluirArquivosNota(21);
    EXPECT_TRUE(logger->registrou("[ERROR] [NotaArquivoService] erro ao excluir arquivos da nota #21: "));
}

}  // namespace
}  // namespace quenora
