// The export's progress observer: note-by-note progress and cancellation, on a real database
// and real note files; the zips are read back with unzip.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "core/errors/app_exception.h"
#include "data/db/companions.h"
#include "services/arquivos/exportacao_service.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;
using teste::gravarArquivo;

constexpr int kHomologacao = 2;

// Records every call; cancels when `cancelarEm` says so for the progress just reported.
class ObservadorGravador final : public ObservadorExportacao {
  public:
    // The default never cancels, so an observer left as built is a plain recorder of the run.
    std::function<bool(std::int64_t concluidas)> cancelarEm = [](std::int64_t) { return false; };
    std::vector<std::pair<std::int64_t, std::int64_t>> chamadas;
    // Goes from false to true once and never back, so a cancellation holds for the rest of the run
    // even if a later count would answer no.
    bool pedido = false;

    void progresso(std::int64_t concluidas, std::int64_t total) override {
        // Recorded before the decision, so the call that triggers the cancellation is in the list
        // too.
        chamadas.emplace_back(concluidas, total);
        pedido = pedido || cancelarEm(concluidas);
    }
    // Just reads the flag set in `progresso`: the export can learn of a cancellation no earlier
    // than after its first report.
    bool cancelado() const override { return pedido; }
};

class ExportacaoProgressoTest : public teste::TesteComDocumentos {
  protected:
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        exportacoes = std::make_shared<ExportacaoRepo>(db);
        servico = std::make_unique<ExportacaoService>(std::make_shared<NotaRepo>(db), exportacoes);
        empresa =
            db->insert(db->empresas(),
                       EmpresasCompanion::insert("12345678000195", "ACME", "3550308", "a@b.com").valores());
    }
    // The service and the repository hold the database as well, so they go first; the fixture then
    // keeps no reference to it when the base cleans up.
    void TearDown() override {
        servico.reset();
        exportacoes.reset();
        db.reset();
        TesteComDocumentos::TearDown();
    }

    // `quantidade` notes of 2025-03 with ids 1.. (selected newest first: the highest id
    // first); ids 1, 4, 7, ... have no file (drafts).
    void notas(int quantidade) {
        // Ids follow the order of insertion in a new table, so this runs once per test and before
        // other notes; otherwise the file names, built from `i`, would no longer match the ids.
        fs::create_directories(documentos() / "notas");
        const auto tomador = db->insert(
            db->tomadores(), TomadoresCompanion::insert(empresa, "98765432000110", 2, "Cliente", "Rua A", "1",
                                                        "Centro", "3550308", "01001000", "SP")
                                 .valores());
        for (int i = 1; i <= quantidade; ++i) {
            auto dados = NotasCompanion::insert(empresa, kHomologacao, "2025-03", tomador, "Consultoria",
                                                "115011000", "010101", 1000 + i);
            dados.numeroDps = i;
            // The other notes keep an empty path column, which makes them notes with nothing to
            // export, not notes whose file was lost.
            if (i % 3 != 1) {
                const auto arquivo = documentos() / "notas" / (std::to_string(i) + ".xml");
                gravarArquivo(arquivo, "<NFSe>" + std::to_string(i) + "</NFSe>");
                dados.xmlNfsePath = Nulavel<std::string>(arquivo.string());
            }
            db->insert(db->notas(), dados.valores());
        }
    }

    // Names at the top level only, as a set because directory order is not fixed. It shows a
    // leftover file whatever its name, but not a change of content.
    std::set<std::string> arquivosDaPasta() const {
        std::set<std::string> nomes;
        for (const auto& entrada : fs::directory_iterator(documentos())) {
            nomes.insert(entrada.path().filename().string());
        }
        return nomes;
    }

    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ExportacaoRepo> exportacoes;
    std::unique_ptr<ExportacaoService> servico;
    std::int64_t empresa = 0;
};

TEST_F(ExportacaoProgressoTest, ProgressoCresceNotaANotaETerminaNoTotal) {
    notas(7);
    ObservadorGravador observador;
    const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa, &observador);
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    EXPECT_FALSE(resultado.cancelada);

    // Notes without a file are passed over: the progress jumps them. Positions 1..7 are ids
    // 7..1; ids 7, 4 and 1 have no file.
    const std::vector<std::pair<std::int64_t, std::int64_t>> esperadas = {{0, 7}, {2, 7}, {3, 7},
                                                                          {5, 7}, {6, 7}, {7, 7}};
    // Id 7 is passed over, so the first step after 0 is 2 (id 6); id 4 gives the jump from 3 to 5.
    // The closing {7, 7} comes even though the last position has no file.
    EXPECT_EQ(observador.chamadas, esperadas);

    const auto lista = executar("unzip -Z1 " + aspas(*resultado.caminhoArquivo));
    EXPECT_EQ(lista.codigo, 0) << lista.erro;
    // `-Z1` prints bare names in archive order: notes as selected, then the summary last.
    EXPECT_EQ(lista.saida,
              "xmls/nota_6.xml\nxmls/nota_5.xml\nxmls/nota_3.xml\nxmls/nota_2.xml\nresumo.csv\n");
    EXPECT_EQ(exportacoes->listarPorAmbiente(kHomologacao, empresa).size(), 1u);
}

TEST_F(ExportacaoProgressoTest, CancelamentoNaoDeixaZipTemporarioNemHistorico) {
    struct Caso {
        const char* nome;
        std::function<bool(std::int64_t)> cancelarEm;
    };
    // With seven notes the second case stops at the report of 3, after 0 and 2, and the third at
    // 6, before {7, 7} can be sent.
    const Caso casos[] = {
        {"antes de começar", [](std::int64_t) { return true; }},
        {"no meio das notas", [](std::int64_t c) { return c >= 3; }},
        // The last note file is in (position 6; the 7th has none): only the rename is left.
        {"antes de o zip tomar o nome", [](std::int64_t c) { return c >= 6; }},
    };
    notas(7);
    // A zip of an earlier export of the same competência stays as it was.
    const auto anterior = documentos() / "nfse_export_competencia_2025-03.zip";
    gravarArquivo(anterior, "zip anterior");
    // Taken after the notes and the earlier zip are in place, and compared in all the cases: a
    // file left by one case also fails the next ones.
    const auto antes = arquivosDaPasta();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ObservadorGravador observador;
        observador.cancelarEm = caso.cancelarEm;
        const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa, &observador);
        EXPECT_FALSE(resultado.sucesso);
        EXPECT_TRUE(resultado.cancelada);
        EXPECT_EQ(resultado.mensagemErro, "Exportação cancelada.");
        EXPECT_EQ(resultado.caminhoArquivo, std::nullopt);
        // Equal sets rule out a temporary file and also a finished zip under a numbered name.
        EXPECT_EQ(arquivosDaPasta(), antes);
        EXPECT_EQ(teste::lerArquivo(anterior), "zip anterior");
        EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
        // The full total means a finished export, so a cancelled one must never report it.
        for (const auto& [concluidas, total] : observador.chamadas) {
            EXPECT_LT(concluidas, total);
        }
    }
}

TEST_F(ExportacaoProgressoTest, IntervaloComFimAntesDoInicioERecusado) {
    notas(1);
    // Midnight UTC of 2025-03-10; the end passed below is one second earlier, just past the limit.
    const DataHora inicio{std::chrono::sys_days{std::chrono::year{2025} / 3 / 10}};
    try {
        servico->exportarPorIntervalo(kHomologacao, empresa, inicio, inicio - std::chrono::seconds{1});
        FAIL() << "intervalo invertido aceito";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.code(), "FILTRO_INVALIDO");
        EXPECT_EQ(erro.message(), "A data final não pode ser anterior à data inicial.");
    }
    // Equal ends are valid: only an end strictly before the start is refused. The static check is
    // called directly, so no export is needed to test the limit.
    EXPECT_NO_THROW(ExportacaoService::exigirIntervaloValido(inicio, inicio));
    EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
}

}  // namespace
}  // namespace quenora
