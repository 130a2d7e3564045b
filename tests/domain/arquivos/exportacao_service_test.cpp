/*
 * Runs the export service on a real SQLite database and real XML files, then reads the zips back
 * with unzip and checks entry names, bytes, the summary and the export history. The fixture's
 * `nota` writes a row and its files from a few fields, the service selects by competência or by
 * creation interval, and `entradas`, `conteudo` and `lerComoPlanilha` take the result apart.
 * Filter errors are expected as exceptions, while failures in making the zip come back in the
 * result. The documents folder is found through an environment variable, which two tests change
 * and put back or clear before their checks.
 */
#include "services/arquivos/exportacao_service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include "core/errors/app_exception.h"
#include "data/db/companions.h"
#include "services/arquivos/nota_arquivo_service.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using teste::aspas;
using teste::executar;
using teste::gravarArquivo;

constexpr int kHomologacao = 2;

// `dia(2025, 3, 5, 23h)` is 2025-03-06 02:00 UTC: a late hour falls on the next day in UTC, which
// shows whether the summary's dates are local. The default noon is 15:00 UTC, on the same day in
// both.
DataHora dia(int ano, unsigned mes, unsigned d, std::chrono::hours hora = 12h) {
    // Brasília local time (UTC-3) to UTC.
    return std::chrono::sys_days{std::chrono::year{ano} / mes / d} + hora + 3h;
}

// NFS-e nº 1234 and nº 3 (digits 24 to 36).
const std::string kChave1 = "35503082212345678000195000000000123425030000000017";
// The summary drops the leading zeros: digits 0000000000003 are shown as 3, and those of the key
// above as 1234.
const std::string kChave3 = "35503082212345678000195000000000000325030000000035";
const std::string kBom = "\xEF\xBB\xBF";

// The summary as a pt-BR spreadsheet reads it: UTF-8 after its byte-order mark, rows split on
// CR LF and cells on ";", a quoted cell taken whole with its doubled quotes undone.
std::vector<std::vector<std::string>> lerComoPlanilha(const std::string& csv) {
    // A non-fatal check, as gtest's fatal ones cannot be used in a function that returns a value.
    // Without the mark the parse still skips three bytes, but the test has already failed.
    EXPECT_EQ(csv.substr(0, kBom.size()), kBom);
    // Starts with one row holding one empty cell, so `back().back()` is valid from the first
    // character on.
    std::vector<std::vector<std::string>> linhas(1, std::vector<std::string>(1));
    bool entreAspas = false;
    for (std::size_t i = kBom.size(); i < csv.size(); ++i) {
        const char c = csv[i];
        if (entreAspas) {
            // Two quotes inside a quoted cell stand for one: `"Empresa ""Aspas"" SA"` reads as
            // `Empresa "Aspas" SA`. The extra step skips the second quote, which would otherwise
            // close the cell.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                linhas.back().back() += '"';
                ++i;
            } else if (c == '"') {
                // Leaves quoted mode without ending the cell; only a separator outside quotes does
                // that.
                entreAspas = false;
            } else {
                linhas.back().back() += c;
            }
        } else if (c == '"') {
            entreAspas = true;
        } else if (c == ';') {
            linhas.back().emplace_back();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            // The new row again starts with one empty cell. A line ending after the last row would
            // thus show up as an extra row and break the comparison.
            linhas.emplace_back(1);
            ++i;
        } else {
            // A lone CR or LF lands here as cell text, so rows ended with LF alone would run
            // together and not match.
            linhas.back().back() += c;
        }
    }
    return linhas;
}

using Planilha = std::vector<std::vector<std::string>>;

class ExportacaoServiceTest : public teste::TesteComDocumentos {
  protected:
    // The clock is fixed at noon of 2025-04-01 with an offset of -3 hours, the same offset `dia`
    // undoes, so local dates do not depend on the machine's time zone.
    void SetUp() override {
        TesteComDocumentos::SetUp();
        db = std::make_shared<AppDatabase>(documentos() / "quenora.sqlite");
        exportacoes = std::make_shared<ExportacaoRepo>(db);
        servico = std::make_unique<ExportacaoService>(std::make_shared<NotaRepo>(db), exportacoes,
                                                      std::make_shared<RelogioFixo>(dia(2025, 4, 1), -3h));
        empresa =
            db->insert(db->empresas(),
                       EmpresasCompanion::insert("12345678000195", "ACME", "3550308", "a@b.com").valores());
    }
    // Service and repository are released before the fixture's own database pointer, and all three
    // before the base cleans up.
    void TearDown() override {
        servico.reset();
        exportacoes.reset();
        db.reset();
        TesteComDocumentos::TearDown();
    }

    // Each call gives a different 14-digit document: the counter is raised first, so the first
    // customer gets 98765432001001 and the second 98765432001002. gtest builds a new fixture for
    // each test, so the count starts over.
    std::int64_t tomador(const std::string& nome) {
        const std::string documento = "9876543200" + std::to_string(1000 + ++tomadores);
        return db->insert(db->tomadores(),
                          TomadoresCompanion::insert(empresa, documento, 2, nome, "Rua A", "1", "Centro",
                                                     "3550308", "01001000", "SP")
                              .valores());
    }

    // The defaults make a draft of 1000,00 in 2025-03 with no key and no files. Designated
    // initialisers must follow the order of these fields, so moving one breaks the calls below.
    struct NovaNota {
        std::int64_t tomadorId = 0;
        DataHora criadaEm{};
        // As the summary words them: 0 is Rascunho, 2 Autorizada, 3 Rejeitada and 4 Cancelada.
        int status = 0;
        // Independent of `criadaEm`: one filter reads the competência and the other the creation
        // date, and a test sets them to different months to tell the two apart.
        std::string competencia = "2025-03";
        std::int64_t valorCentavos = 100000;
        int ambiente = kHomologacao;
        std::optional<std::string> chave;
        std::optional<std::string> nfse;  // file content; written under arquivos/
        std::optional<std::string> dps;
        std::optional<DataHora> emitidaEm;
        // Needs `nfse` set. The row keeps the path of a file that is gone, unlike a note that
        // never had one.
        bool apagarNfse = false;
    };

    std::int64_t nota(const NovaNota& n) {
        // Static, so it goes on counting across tests in one run. It keeps DPS numbers and file
        // names unique, but the number of a given note depends on which tests ran before; a test
        // that needs it reads it back from the row.
        static int sequencia = 0;
        auto dados = NotasCompanion::insert(empresa, n.ambiente, n.competencia, n.tomadorId, "Consultoria",
                                            "115011000", "010101", n.valorCentavos);
        dados.status = n.status;
        dados.numeroDps = ++sequencia;
        dados.createdAt = n.criadaEm;
        if (n.chave) {
            dados.chaveAcesso = Nulavel<std::string>(*n.chave);
        }
        if (n.emitidaEm) {
            dados.emitidaEm = Nulavel<DataHora>(*n.emitidaEm);
        }
        // Prefixes the name with the note's sequence number, as in `12nfse.xml`, so notes do not
        // overwrite each other's files in the shared folder.
        const auto caminho = [&](const std::string& nome) {
            fs::create_directories(documentos() / "arquivos");
            return (documentos() / "arquivos" / (std::to_string(sequencia) + nome)).string();
        };
        if (n.nfse) {
            const auto arquivo = caminho("nfse.xml");
            gravarArquivo(arquivo, *n.nfse);
            // Only the file goes; the path below is stored all the same, and that pair is what
            // makes the XML count as missing.
            if (n.apagarNfse) {
                fs::remove(arquivo);
            }
            dados.xmlNfsePath = Nulavel<std::string>(arquivo);
        }
        if (n.dps) {
            const auto arquivo = caminho("dps.xml");
            gravarArquivo(arquivo, *n.dps);
            dados.xmlDpsPath = Nulavel<std::string>(arquivo);
        }
        return db->insert(db->notas(), dados.valores());
    }

    // Row order is insertion order, so this shows whether the history keeps the order of the
    // selection. It reads the notes of all exports together and thus suits tests that make a
    // single one.
    std::vector<std::int64_t> notasDoHistorico() {
        std::vector<std::int64_t> ids;
        for (const auto& linha : db->select("SELECT nota_id FROM exportacao_notas ORDER BY rowid")) {
            ids.push_back(linha.ler<std::int64_t>(0));
        }
        return ids;
    }

    // Names in archive order, one per line, so callers can check the order as well. If unzip
    // fails, the check on its exit code fails the test and the list may be empty.
    static std::vector<std::string> entradas(const std::string& zip) {
        const auto lista = executar("unzip -Z1 " + aspas(zip));
        EXPECT_EQ(lista.codigo, 0) << lista.erro;
        std::vector<std::string> nomes;
        std::istringstream linhas(lista.saida);
        for (std::string nome; std::getline(linhas, nome);) {
            nomes.push_back(nome);
        }
        return nomes;
    }

    // `-p` sends only the entry's bytes to standard output, with no header, so the text can be
    // compared exactly.
    static std::string conteudo(const std::string& zip, const std::string& entrada) {
        const auto saida = executar("unzip -p " + aspas(zip) + " " + aspas(entrada));
        EXPECT_EQ(saida.codigo, 0) << saida.erro;
        return saida.saida;
    }

    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<ExportacaoRepo> exportacoes;
    std::unique_ptr<ExportacaoService> servico;
    std::int64_t empresa = 0;
    int tomadores = 0;
};

TEST_F(ExportacaoServiceTest, CompetenciaGeraEntradasNaOrdemECsvExato) {
    // The four names try the quoting rules: a comma needs no quotes because cells are split on
    // ";", inner quotes are doubled, a leading space is kept by quoting, and a plain name stays
    // bare.
    const auto acme = tomador("ACME, Serviços Ltda");
    const auto aspasNome = tomador("Empresa \"Aspas\" SA");
    const auto espaco = tomador(" Espaço Inicial");
    const auto simples = tomador("Simples");

    // Selection order is newest created first.
    const auto autorizada = nota({.tomadorId = acme,
                                  .criadaEm = dia(2025, 3, 5),
                                  .status = 2,
                                  .valorCentavos = 123456,
                                  .chave = kChave1,
                                  .nfse = "<NFSe>um</NFSe>",
                                  .dps = "<DPS>um</DPS>",
                                  .emitidaEm = dia(2025, 3, 5, 23h)});
    // No path to any file: the draft gets a summary row but no entry, and is not counted as
    // missing an XML.
    const auto rascunho = nota({.tomadorId = aspasNome, .criadaEm = dia(2025, 3, 6), .valorCentavos = 5});
    // The DPS is still on disk, but it does not stand in for the lost NFS-e: the note has no entry
    // and is reported as missing its XML.
    const auto semArquivo = nota({.tomadorId = espaco,
                                  .criadaEm = dia(2025, 3, 7),
                                  .status = 2,
                                  .chave = kChave3,
                                  .nfse = "<NFSe>apagada</NFSe>",
                                  .dps = "<DPS>tres</DPS>",
                                  .emitidaEm = dia(2025, 3, 7),
                                  .apagarNfse = true});
    // With no NFS-e recorded, the DPS is what goes out, under the note's id.
    const auto rejeitada = nota({.tomadorId = simples,
                                 .criadaEm = dia(2025, 3, 8),
                                 .status = 3,
                                 .valorCentavos = 0,
                                 .dps = "<DPS>quatro</DPS>"});
    // A key that is not a valid one must not shape a path inside the zip. The entry falls back to
    // the note's id and the number cell stays empty, while the summary shows the key as stored.
    const auto chaveEstranha = nota({.tomadorId = simples,
                                     .criadaEm = dia(2025, 3, 9),
                                     .status = 2,
                                     .valorCentavos = 99,
                                     .chave = "../../fora",
                                     .nfse = "<NFSe>cinco</NFSe>",
                                     .emitidaEm = dia(2025, 3, 9)});
    // This note and the next lie outside the filter, one by competência and one by environment;
    // either would raise the count of 5.
    nota({.tomadorId = simples, .criadaEm = dia(2025, 4, 2), .competencia = "2025-04"});
    nota({.tomadorId = simples, .criadaEm = dia(2025, 3, 10), .ambiente = 1});

    // The authorised note whose NFS-e file is gone is allowed out, and marked in the summary.
    const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa, nullptr,
                                                           {.permitirNotasSemXml = true});
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    const auto zip = (documentos() / "nfse_export_competencia_2025-03.zip").string();
    EXPECT_EQ(resultado.caminhoArquivo, zip);
    // Counts the selected notes, not the files: five notes, though the zip carries three XMLs.
    EXPECT_EQ(resultado.quantidadeNotas, 5);
    EXPECT_EQ(resultado.notasSemXml, std::vector<std::int64_t>{semArquivo});

    // Newest first; the two notes between the rejected and the authorised one leave no entry.
    const std::vector<std::string> esperadas = {"xmls/nota_" + std::to_string(chaveEstranha) + ".xml",
                                                "xmls/nota_" + std::to_string(rejeitada) + ".xml",
                                                "xmls/" + kChave1 + ".xml", "resumo.csv"};
    EXPECT_EQ(entradas(zip), esperadas);
    EXPECT_EQ(conteudo(zip, esperadas[0]), "<NFSe>cinco</NFSe>");
    EXPECT_EQ(conteudo(zip, esperadas[1]), "<DPS>quatro</DPS>");
    EXPECT_EQ(conteudo(zip, esperadas[2]), "<NFSe>um</NFSe>");
    const auto csv = conteudo(zip, "resumo.csv");
    // The seventh column, XML, comes with a note marked `ausente`; the summaries of tests with no
    // lost file stop at the access key. Cents become reais with a decimal comma, 5 giving 0,05,
    // and no line ending follows the last row.
    EXPECT_EQ(csv, kBom +
                       "Data;Tomador;Valor;Status;NFS-e;Chave de acesso;XML\r\n"
                       "2025-03-09;Simples;0,99;Autorizada;;../../fora;\r\n"
                       "2025-03-08;Simples;0,00;Rejeitada;;;\r\n"
                       "2025-03-07;\" Espaço Inicial\";1000,00;Autorizada;3;" +
                       kChave3 +
                       ";ausente\r\n"
                       "2025-03-06;\"Empresa \"\"Aspas\"\" SA\";0,05;Rascunho;;;\r\n"
                       "2025-03-05;ACME, Serviços Ltda;1234,56;Autorizada;1234;" +
                       kChave1 + ";");
    // The same text as a spreadsheet would show it: quoting is undone and each row has seven
    // cells.
    const Planilha planilha = {
        {"Data", "Tomador", "Valor", "Status", "NFS-e", "Chave de acesso", "XML"},
        {"2025-03-09", "Simples", "0,99", "Autorizada", "", "../../fora", ""},
        {"2025-03-08", "Simples", "0,00", "Rejeitada", "", "", ""},
        {"2025-03-07", " Espaço Inicial", "1000,00", "Autorizada", "3", kChave3, "ausente"},
        {"2025-03-06", "Empresa \"Aspas\" SA", "0,05", "Rascunho", "", "", ""},
        {"2025-03-05", "ACME, Serviços Ltda", "1234,56", "Autorizada", "1234", kChave1, ""}};
    EXPECT_EQ(lerComoPlanilha(csv), planilha);

    // Deflate, Unix mode 0644 for every entry.
    const auto detalhes = executar("unzip -Z " + aspas(zip)).saida;
    // One match per line of unzip's listing: permissions, Unix origin, size and a deflate method
    // at any of its levels. The four matches are the three XMLs and the summary.
    const std::regex entradaDeflate0644(R"(\n-rw-r--r-- +\S+ unx +\d+ \S+ def[NXFS] )");
    EXPECT_EQ(std::distance(std::sregex_iterator(detalhes.begin(), detalhes.end(), entradaDeflate0644),
                            std::sregex_iterator()),
              4)
        << detalhes;

    const auto historico = exportacoes->listarPorAmbiente(kHomologacao, empresa);
    ASSERT_EQ(historico.size(), 1u);
    // The history stores 1 for an export by competência and 2 for one by interval.
    EXPECT_EQ(historico[0].tipoFiltro, 1);
    EXPECT_EQ(historico[0].competencia, "2025-03");
    EXPECT_EQ(historico[0].quantidadeNotas, 5);
    // The history links every selected note, in selection order, including those that put no file
    // in the zip.
    EXPECT_EQ(notasDoHistorico(),
              (std::vector<std::int64_t>{chaveEstranha, rejeitada, semArquivo, rascunho, autorizada}));
}

// A file of the zip's name is never replaced, neither a stranger's nor an earlier export's:
// each export takes the next free name, and each history entry points at its own zip.
TEST_F(ExportacaoServiceTest, CompetenciaParcialERepeticaoGanhamNomesProprios) {
    const auto t = tomador("T");
    // None of these notes has a file, so each zip holds just the summary. The year alone takes in
    // both months of 2025 and leaves 2024-12 out, hence a count of 2.
    nota({.tomadorId = t, .criadaEm = dia(2025, 3, 1)});
    nota({.tomadorId = t, .criadaEm = dia(2025, 7, 1), .competencia = "2025-07"});
    nota({.tomadorId = t, .criadaEm = dia(2024, 12, 1), .competencia = "2024-12"});

    const auto existente = documentos() / "nfse_export_competencia_2025.zip";
    gravarArquivo(existente, "conteúdo antigo que não é um zip");
    std::vector<std::string> gerados;
    // The plain name is already taken by a file that is not even a zip, so the first round gets
    // "(2)" and the second, finding that too, "(3)".
    for (int vez = 0; vez < 2; ++vez) {
        const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025", empresa);
        ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
        EXPECT_EQ(resultado.quantidadeNotas, 2);
        EXPECT_EQ(entradas(*resultado.caminhoArquivo), std::vector<std::string>{"resumo.csv"});
        gerados.push_back(*resultado.caminhoArquivo);
    }
    EXPECT_EQ(gerados,
              (std::vector<std::string>{(documentos() / "nfse_export_competencia_2025 (2).zip").string(),
                                        (documentos() / "nfse_export_competencia_2025 (3).zip").string()}));
    EXPECT_EQ(teste::lerArquivo(existente), "conteúdo antigo que não é um zip");
    std::vector<std::string> doHistorico;
    for (const auto& linha : db->select("SELECT arquivo_zip_path FROM exportacoes ORDER BY id")) {
        doHistorico.push_back(linha.ler<std::string>(0));
    }
    // The stored paths must be the names really given, not the plain one asked for first;
    // otherwise both entries would point at the old file.
    EXPECT_EQ(doHistorico, gerados);
    for (const auto& entrada : fs::directory_iterator(documentos())) {
        EXPECT_EQ(entrada.path().filename().string().find(".tmp-"), std::string::npos) << entrada.path();
    }
}

TEST_F(ExportacaoServiceTest, IntervaloPorDataDeCriacaoDoMaisAntigo) {
    const auto t = tomador("T");
    // One hour before the start, so left out. The next two notes sit exactly on the two ends, and
    // both ends are included.
    nota({.tomadorId = t, .criadaEm = dia(2025, 2, 28, 23h)});
    const auto primeira = nota({.tomadorId = t, .criadaEm = dia(2025, 3, 1, 0h)});
    // Its competência is 2025-04, yet it is selected: this filter looks at the creation date
    // alone.
    const auto segunda = nota({.tomadorId = t, .criadaEm = dia(2025, 3, 31, 0h), .competencia = "2025-04"});
    nota({.tomadorId = t, .criadaEm = dia(2025, 3, 31, 9h)});  // after midnight of the end day

    const auto resultado =
        servico->exportarPorIntervalo(kHomologacao, empresa, dia(2025, 3, 1, 0h), dia(2025, 3, 31, 0h));
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    // The name carries both ends as local dates. They are instants when filtering, though: an end
    // at 0h of the 31st does not cover that whole day.
    EXPECT_EQ(resultado.caminhoArquivo, (documentos() / "nfse_export_2025-03-01_a_2025-03-31.zip").string());
    EXPECT_EQ(conteudo(*resultado.caminhoArquivo, "resumo.csv"),
              kBom +
                  "Data;Tomador;Valor;Status;NFS-e;Chave de acesso\r\n2025-03-01;T;1000,00;Rascunho;;\r\n"
                  "2025-03-31;T;1000,00;Rascunho;;");
    // Oldest first, the reverse of an export by competência.
    EXPECT_EQ(notasDoHistorico(), (std::vector<std::int64_t>{primeira, segunda}));
    const auto historico = exportacoes->listarPorAmbiente(kHomologacao, empresa);
    ASSERT_EQ(historico.size(), 1u);
    EXPECT_EQ(historico[0].tipoFiltro, 2);
    EXPECT_EQ(historico[0].dataInicio, dia(2025, 3, 1, 0h));
    EXPECT_EQ(historico[0].dataFim, dia(2025, 3, 31, 0h));
}

TEST_F(ExportacaoServiceTest, ErrosDeFiltroSaoLancadosComSeusCodigos) {
    // Turns a thrown `BusinessException` into its code and message, so each case fits in one
    // comparison. "nenhum erro" matches no real code, so an action that does not throw fails;
    // other exception types pass through and fail the test.
    const auto codigoDe = [&](auto&& acao) -> std::pair<std::string, std::string> {
        try {
            acao();
        } catch (const BusinessException& erro) {
            return {erro.code().value_or(""), erro.message()};
        }
        return {"nenhum erro", ""};
    };
    EXPECT_EQ(codigoDe([&] { servico->exportarPorCompetencia(kHomologacao, "", empresa); }),
              std::make_pair(std::string("FILTRO_INVALIDO"),
                             std::string("Informe competência ou intervalo de datas para exportar.")));
    // An interval with one end missing is refused, whichever end it is, and not read as open.
    // `filtrar` is called directly because `exportarPorIntervalo` takes both.
    EXPECT_EQ(codigoDe([&] { servico->filtrar(kHomologacao, empresa, {.dataFim = dia(2025, 3, 1)}); }).first,
              "FILTRO_INVALIDO");
    EXPECT_EQ(
        codigoDe([&] { servico->filtrar(kHomologacao, empresa, {.dataInicio = dia(2025, 3, 1)}); }).first,
        "FILTRO_INVALIDO");

    try {
        // A well-formed competência with no notes: it passes the format check, and the empty
        // selection itself is the error. The hint is checked here too, which is why the helper
        // above is not used.
        servico->exportarPorCompetencia(kHomologacao, "1999-01", empresa);
        FAIL() << "período vazio aceito";
    } catch (const BusinessException& erro) {
        EXPECT_EQ(erro.code(), "PERIODO_VAZIO");
        EXPECT_EQ(erro.message(), "Nenhuma nota encontrada para os filtros informados.");
        EXPECT_EQ(erro.hint(), "Ajuste o período ou verifique o ambiente selecionado.");
    }
    EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
}

// Only "AAAA" or "AAAA-MM" reaches the notes' filter: "%" would otherwise match every note.
TEST_F(ExportacaoServiceTest, CompetenciaForaDoFormatoNaoViraCoringa) {
    const auto t = tomador("T");
    // Belongs to 2025-03, so `%`, `2025%` or `2025-0_` would find it if they reached a LIKE
    // pattern, and the export would go through.
    nota({.tomadorId = t, .criadaEm = dia(2025, 3, 1)});
    // Besides the wildcards, months 13 and 00 are out of range, and the last two are short of
    // digits.
    for (const std::string competencia :
         {"%", "2025%", "_", "2025-0_", "2025-13", "2025-00", "25-03", "2025-3"}) {
        try {
            servico->exportarPorCompetencia(kHomologacao, competencia, empresa);
            // Non-fatal, so one accepted value does not hide the result of those after it.
            ADD_FAILURE() << "aceita: " << competencia;
        } catch (const BusinessException& erro) {
            EXPECT_EQ(erro.code(), "FILTRO_INVALIDO") << competencia;
            EXPECT_EQ(erro.message(), "Competência inválida: use AAAA ou AAAA-MM (por exemplo, 2025-03).");
        }
    }
    EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
}

TEST_F(ExportacaoServiceTest, CompetenciaComCaminhoERecusada) {
    const auto t = tomador("T");
    nota({.tomadorId = t, .criadaEm = dia(2025, 3, 1)});
    // The competência becomes part of the zip's name, so separators of both kinds and ".." must be
    // stopped before a path is built.
    for (const std::string competencia : {"../x", "a/b", "..\\x", ".."}) {
        try {
            servico->exportarPorCompetencia(kHomologacao, competencia, empresa);
            ADD_FAILURE() << "aceita: " << competencia;
        } catch (const BusinessException& erro) {
            EXPECT_EQ(erro.code(), "FILTRO_INVALIDO");
            EXPECT_NE(erro.message().find("Competência inválida"), std::string::npos) << erro.message();
        }
    }
    // The two places where a zip for `../x` would land: the parent folder once the ".." is
    // resolved, or a folder named after the prefix.
    EXPECT_FALSE(fs::exists(documentos().parent_path() / "x.zip"));
    EXPECT_FALSE(fs::exists(documentos() / "nfse_export_competencia_.." / "x.zip"));

    // `gerarZip` receives the name directly, so the check in `exportarPorCompetencia` does not
    // cover it and it must refuse on its own. The selection has a note, so the failure is not the
    // empty one, and it comes back as a result, not as an exception.
    const auto falha = servico->gerarZip("competencia_../../x",
                                         servico->filtrar(kHomologacao, empresa, {.competencia = "2025-03"}));
    EXPECT_FALSE(falha.sucesso);
    EXPECT_EQ(falha.mensagemErro, "Competência inválida: use AAAA ou AAAA-MM (por exemplo, 2025-03).");
    EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
}

TEST_F(ExportacaoServiceTest, FalhaAoGravarViraResultadoSemHistorico) {
    // Here an empty list is a failed result with the message that `exportarPorCompetencia` throws
    // for an empty period.
    EXPECT_EQ(servico->gerarZip("vazio", {}),
              (ExportacaoResult{.sucesso = false,
                                .mensagemErro = "Nenhuma nota encontrada para os filtros informados."}));

    const auto t = tomador("T");
    nota({.tomadorId = t, .criadaEm = dia(2025, 3, 1)});
    // The documents folder cannot be made: a file stands where one of its parents should be.
    gravarArquivo(documentos() / "arquivo", "");
    ::setenv("QUENORA_DOCUMENTS_DIR", (documentos() / "arquivo" / "docs").c_str(), 1);
    // The database is already open at its own path, so the note is still found and only the zip's
    // folder cannot be made. The variable is put back before the checks.
    const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa);
    ::setenv("QUENORA_DOCUMENTS_DIR", documentos().c_str(), 1);
    EXPECT_FALSE(resultado.sucesso);
    // Only that there is some text: the wording of a file system error is not fixed.
    EXPECT_FALSE(resultado.mensagemErro.value_or("").empty());
    EXPECT_EQ(resultado.caminhoArquivo, std::nullopt);
    EXPECT_TRUE(exportacoes->listarPorAmbiente(kHomologacao, empresa).empty());
    for (const auto& entrada : fs::directory_iterator(documentos())) {
        EXPECT_EQ(entrada.path().filename().string().find(".tmp-"), std::string::npos) << entrada.path();
    }
}

// A note with a key but no NFS-e file (recorded before the document was in hand) exports its
// DPS under the note's name, never under the NFS-e's key.
TEST_F(ExportacaoServiceTest, DpsNuncaLevaONomeDaNfse) {
    // A key but no NFS-e path: since no NFS-e was recorded, none is missing, and the export below
    // succeeds without being allowed to skip XMLs.
    const auto semNfse = nota({.tomadorId = tomador("Sem NFS-e"),
                               .criadaEm = dia(2025, 3, 5),
                               .status = 2,
                               .chave = kChave1,
                               .dps = "<DPS>so a dps</DPS>",
                               .emitidaEm = dia(2025, 3, 5)});

    const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa);

    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    const auto zip = (documentos() / "nfse_export_competencia_2025-03.zip").string();
    const std::string entrada = "xmls/nota_" + std::to_string(semNfse) + ".xml";
    EXPECT_EQ(entradas(zip), (std::vector<std::string>{entrada, "resumo.csv"}));
    EXPECT_EQ(conteudo(zip, entrada), "<DPS>so a dps</DPS>");
}

// An XML the export should carry but cannot: deleted, or replaced by a folder or a FIFO. The
// export fails naming the notes and writes nothing; allowed to, it completes and lists them.
TEST_F(ExportacaoServiceTest, XmlAusenteRecusaAExportacaoNomeandoAsNotas) {
    // Each case damages the file in its own way after the note is stored. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Caso {
        const char* nome;
        void (*estragar)(const fs::path& arquivo);
    };
    const Caso casos[] = {
        {"apagado", [](const fs::path& arquivo) { fs::remove(arquivo); }},
        {"pasta",
         [](const fs::path& arquivo) {
             fs::remove(arquivo);
             fs::create_directory(arquivo);
         }},
        {"fifo",
         [](const fs::path& arquivo) {
             // Opening a FIFO to read waits until someone writes to it, and nobody does here; an
             // export that opened the path without looking at its type would hang.
             fs::remove(arquivo);
             ASSERT_EQ(::mkfifo(arquivo.c_str(), 0600), 0);
         }},
    };
    const std::vector<std::string> chaves = {kChave3, "35503082212345678000195000000000000004250300000004",
                                             "35503082212345678000195000000000000005250300000005"};
    const std::vector<std::string> numeros = {"3", "", ""};  // the last two keys carry no number
    const auto t = tomador("T");
    // The one note whose file stays whole. Each round moves it to its own month, so every
    // selection has exactly one good note and one damaged one.
    const auto inteira = nota({.tomadorId = t,
                               .criadaEm = dia(2025, 3, 1),
                               .status = 2,
                               .chave = kChave1,
                               .nfse = "<NFSe>um</NFSe>",
                               .emitidaEm = dia(2025, 3, 1)});
    int mes = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        ++mes;
        // A month per round keeps the damaged notes of earlier rounds out of the selection and
        // gives each round an unused zip name. The pattern holds for up to nine cases.
        const std::string competencia = "2024-0" + std::to_string(mes);
        db->execute("UPDATE notas SET competencia = ? WHERE id = ?", {competencia, inteira});
        // A cancelled note, to show that it too is expected to have its XML. Created a day after
        // the other, it comes first in the summary.
        const auto faltante = nota({.tomadorId = t,
                                    .criadaEm = dia(2025, 3, 2),
                                    .status = 4,
                                    .competencia = competencia,
                                    .chave = chaves[mes - 1],
                                    .nfse = "<NFSe>tres</NFSe>",
                                    .emitidaEm = dia(2025, 3, 2)});
        // Read back because the counter in `nota` depends on the tests run before, and the message
        // below quotes the number.
        const auto numero =
            db->selectUm("SELECT numero_dps FROM notas WHERE id = ?", {faltante})->ler<std::int64_t>(0);
        // Resolves the stored path to the file on disk with the application's own lookup, so the
        // damage hits the file the export would read.
        caso.estragar(*NotaArquivoService::localizar(
            faltante, "nfse.xml",
            db->selectUm("SELECT xml_nfse_path FROM notas WHERE id = ?", {faltante})->ler<std::string>(0)));
        // Measured in each round, as the allowed export of the round before has added an entry.
        const auto historicoAntes = exportacoes->listarPorAmbiente(kHomologacao, empresa).size();

        const auto recusa = servico->exportarPorCompetencia(kHomologacao, competencia, empresa);
        EXPECT_FALSE(recusa.sucesso);
        EXPECT_EQ(recusa.mensagemErro,
                  "Exportação não realizada: o XML de 1 nota não foi encontrado (nota #" +
                      std::to_string(faltante) + ", DPS nº " + std::to_string(numero) +
                      "). Restaure os arquivos na pasta de documentos ou exporte permitindo notas sem XML.");
        // The refusal carries the ids as data as well, not only in the message.
        EXPECT_EQ(recusa.notasSemXml, std::vector<std::int64_t>{faltante});
        EXPECT_FALSE(fs::exists(documentos() / ("nfse_export_competencia_" + competencia + ".zip")));
        EXPECT_EQ(exportacoes->listarPorAmbiente(kHomologacao, empresa).size(), historicoAntes);

        // Same notes and same damage; only the permission differs, so the change in outcome comes
        // from it alone.
        const auto parcial = servico->exportarPorCompetencia(kHomologacao, competencia, empresa, nullptr,
                                                             {.permitirNotasSemXml = true});
        ASSERT_TRUE(parcial.sucesso) << parcial.mensagemErro.value_or("");
        EXPECT_EQ(parcial.notasSemXml, std::vector<std::int64_t>{faltante});
        EXPECT_EQ(entradas(*parcial.caminhoArquivo),
                  (std::vector<std::string>{"xmls/" + kChave1 + ".xml", "resumo.csv"}));
        // The damaged note keeps its row and is marked `ausente`; the whole one has an empty last
        // cell.
        EXPECT_EQ(lerComoPlanilha(conteudo(*parcial.caminhoArquivo, "resumo.csv")),
                  (Planilha{{"Data", "Tomador", "Valor", "Status", "NFS-e", "Chave de acesso", "XML"},
                            {"2025-03-02", "T", "1000,00", "Cancelada", numeros[mes - 1], chaves[mes - 1],
                             "ausente"},
                            {"2025-03-01", "T", "1000,00", "Autorizada", "1234", kChave1, ""}}));
    }
}

// A customer's name that a spreadsheet would run as a formula is written as text; the value
// column stays a number, negative ones included.
TEST_F(ExportacaoServiceTest, ResumoNaoLevaFormulasParaAPlanilha) {
    struct Caso {
        std::string nome;
        std::int64_t valorCentavos;
        std::string linha;
    };
    // A name that starts with =, +, - or @ gets an apostrophe in front, and quoting comes after:
    // the first case is quoted for its ";" and quotes, with the apostrophe inside. An equals sign
    // further in changes nothing. The third case has -150 cents, written -1,50 with no apostrophe
    // so that it stays a number.
    const std::vector<Caso> casos = {
        {"=HYPERLINK(\"http://x\";\"y\")", 100,
         "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\";1,00;Rascunho;;"},
        {"+5511999990000", 100, "'+5511999990000;1,00;Rascunho;;"},
        {"-2+3", -150, "'-2+3;-1,50;Rascunho;;"},
        {"@SOMA(A1:A2)", 100, "'@SOMA(A1:A2);1,00;Rascunho;;"},
        {"Ana = Bia", 100, "Ana = Bia;1,00;Rascunho;;"},
        {"Silva; Filhos", 150000, "\"Silva; Filhos\";1500,00;Rascunho;;"},
    };
    unsigned diaDoMes = 0;
    // The header has no line ending; each row adds its own in front, so the expected text ends
    // without one, as the summary does.
    std::string esperado = kBom + "Data;Tomador;Valor;Status;NFS-e;Chave de acesso";
    for (const auto& caso : casos) {
        // One day per case, in rising order: an interval export lists the oldest first, so the
        // rows follow the list. The date text built below holds for days up to 9.
        ++diaDoMes;
        nota({.tomadorId = tomador(caso.nome),
              .criadaEm = dia(2025, 3, diaDoMes),
              .valorCentavos = caso.valorCentavos});
        esperado += "\r\n2025-03-0" + std::to_string(diaDoMes) + ";" + caso.linha;
    }
    const auto resultado =
        servico->exportarPorIntervalo(kHomologacao, empresa, dia(2025, 3, 1, 0h), dia(2025, 3, 31, 0h));
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    EXPECT_EQ(conteudo(*resultado.caminhoArquivo, "resumo.csv"), esperado);
}

// Entries are deflated on worker threads and written raw: more notes than the workers keep in
// flight, an empty file, one that does not compress and one that compresses a thousandfold all
// pass unzip's own check and come back byte for byte.
TEST_F(ExportacaoServiceTest, ZipPassaNoUnzipEDevolveCadaArquivoByteAByte) {
    // A fixed seed, and a generator the C++ standard defines exactly, give the same bytes in every
    // run.
    std::minstd_rand gerador(7);
    std::string aleatorio(1'500'000, '\0');
    for (char& c : aleatorio) {
        // The remainder is 0 to 254, so adding 1 gives every byte value but zero.
        c = static_cast<char>(1 + gerador() % 255);  // no NUL: the read-back goes through a text pipe
    }
    std::vector<std::string> conteudos = {"", aleatorio, std::string(300'000, 'a')};
    // With the three above this makes 48 files; the filler grows by 37 bytes each time, from 0 to
    // 1628, so no two have the same size and a mix-up between entries would show.
    for (int i = 0; i < 45; ++i) {
        conteudos.push_back("<NFSe><nNFSe>" + std::to_string(i) + "</nNFSe>" + std::string(i * 37, 'x') +
                            "</NFSe>");
    }
    const auto t = tomador("Cliente");
    std::vector<std::string> entradasEsperadas;
    for (std::size_t i = 0; i < conteudos.size(); ++i) {
        // One minute apart, so the order of creation is certain. With no key, each entry is named
        // after its note's id.
        const auto id = nota({.tomadorId = t,
                              .criadaEm = dia(2025, 3, 1) + std::chrono::minutes(i),
                              .status = 2,
                              .nfse = conteudos[i]});
        // The export lists the newest first, so each new name goes to the front.
        entradasEsperadas.insert(entradasEsperadas.begin(), "xmls/nota_" + std::to_string(id) + ".xml");
    }

    const auto resultado = servico->exportarPorCompetencia(kHomologacao, "2025-03", empresa);
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    const auto zip = *resultado.caminhoArquivo;
    // `-t` unpacks every entry and compares its checksum; `-q` keeps the output short.
    const auto verificacao = executar("unzip -tq " + aspas(zip));
    EXPECT_EQ(verificacao.codigo, 0) << verificacao.saida << verificacao.erro;
    entradasEsperadas.push_back("resumo.csv");
    EXPECT_EQ(entradas(zip), entradasEsperadas);
    for (std::size_t i = 0; i < conteudos.size(); ++i) {
        // Undoes the reversal: with 48 contents, number 0 is at index 47, the last XML before the
        // summary, and number 47 at index 0.
        const auto& nome = entradasEsperadas[conteudos.size() - 1 - i];
        // Compared as a plain condition, so a failure prints the name and size and not a megabyte
        // and a half of random bytes.
        EXPECT_TRUE(conteudo(zip, nome) == conteudos[i]) << nome << ", " << conteudos[i].size() << " bytes";
    }
}

// The documents folder copied elsewhere (a new computer, a restored backup) and the old one
// deleted: every note's XML is still found and exported, by the paths stored on issuing and
// by an absolute path stored before they were relative.
TEST(ExportacaoPastaMovidaTest, PastaDeDocumentosMovidaExportaOXmlDeCadaNota) {
    // No fixture here: the test needs two documents folders in turn and sets the variable itself
    // for each.
    teste::PastaTemporaria raiz;
    const fs::path antiga = raiz / "Documentos";
    const fs::path nova = raiz.caminho() / "restaurada" / "Documentos";
    ::setenv("QUENORA_DOCUMENTS_DIR", antiga.c_str(), 1);
    const std::vector<std::string> chaves = {kChave1, kChave3,
                                             "35503082212345678000195000000000000005250300000005"};
    std::int64_t empresa = 0;
    {
        // Opened inside the documents folder, so it moves along with the notes. The block ends
        // before the copy, which releases the database and the repository and leaves nothing open
        // in the old folder.
        auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
        NotaRepo notas(db);
        const NotaArquivoService arquivos(nullptr);
        empresa =
            db->insert(db->empresas(),
                       EmpresasCompanion::insert("12345678000195", "ACME", "3550308", "a@b.com").valores());
        const auto t =
            db->insert(db->tomadores(), TomadoresCompanion::insert(empresa, "98765432000110", 2, "T", "Rua A",
                                                                   "1", "Centro", "3550308", "01001000", "SP")
                                            .valores());
        // Ids run from 1 to 3 in this new database; the absolute path written further down counts
        // on the third note being 3.
        for (std::size_t i = 0; i < chaves.size(); ++i) {
            auto rascunho = NotasCompanion::insert(empresa, kHomologacao, "2025-03", t, "Consultoria",
                                                   "115011000", "010101", 100000);
            rascunho.numeroDps = static_cast<std::int64_t>(i) + 1;
            // The row goes in first because the files are stored in a folder named after its id;
            // the paths are added in a second step.
            const auto id = notas.inserir(rascunho);
            // As issuing stores them: the paths the file store returns.
            NotasCompanion autorizada;
            autorizada.status = 2;
            autorizada.chaveAcesso = Nulavel<std::string>(chaves[i]);
            autorizada.xmlDpsPath =
                Nulavel<std::string>(arquivos.salvarXmlDps(id, "<DPS>" + chaves[i] + "</DPS>"));
            autorizada.xmlNfsePath =
                Nulavel<std::string>(arquivos.salvarXmlNfse(id, "<NFSe>" + chaves[i] + "</NFSe>"));
            ASSERT_TRUE(notas.atualizar(id, autorizada));
            // The stored path is relative to the documents folder, which is what lets it survive a
            // move.
            EXPECT_EQ(db->selectUm("SELECT xml_nfse_path FROM notas WHERE id = ?", {id})->ler<std::string>(0),
                      "notas/" + std::to_string(id) + "/nfse.xml");
        }
        // A row of an older version: the absolute path into the old folder.
        db->execute("UPDATE notas SET xml_nfse_path = ? WHERE chave_acesso = ?",
                    {(antiga / "notas" / "3" / "nfse.xml").string(), chaves[2]});
    }
    // Only the parent is made: the recursive copy creates the last folder itself, but not the ones
    // above it.
    fs::create_directories(nova.parent_path());
    fs::copy(antiga, nova, fs::copy_options::recursive);
    // With the old folder still there, the absolute path would open the old file and the test
    // would pass without any search in the new place.
    fs::remove_all(antiga);
    ::setenv("QUENORA_DOCUMENTS_DIR", nova.c_str(), 1);

    // Opened after the variable points at the new folder, so this is the copied database.
    auto db = std::make_shared<AppDatabase>(AppDatabase::arquivoPadrao());
    ExportacaoService servico(std::make_shared<NotaRepo>(db), std::make_shared<ExportacaoRepo>(db));
    // Runs without permission to skip XMLs, so one note not found would make it fail.
    const auto resultado = servico.exportarPorCompetencia(kHomologacao, "2025-03", empresa);
    ::unsetenv("QUENORA_DOCUMENTS_DIR");
    ASSERT_TRUE(resultado.sucesso) << resultado.mensagemErro.value_or("");
    const std::string zip = (nova / "nfse_export_competencia_2025-03.zip").string();
    EXPECT_EQ(resultado.caminhoArquivo, zip);
    EXPECT_TRUE(resultado.notasSemXml.empty());

    const auto lista = executar("unzip -l " + aspas(zip));
    ASSERT_EQ(lista.codigo, 0) << lista.erro;
    for (const auto& chave : chaves) {
        EXPECT_NE(lista.saida.find("xmls/" + chave + ".xml"), std::string::npos) << lista.saida;
        const auto xml = executar("unzip -p " + aspas(zip) + " " + aspas("xmls/" + chave + ".xml"));
        // Each file holds its own key, so this also proves that every entry got the XML of the
        // right note.
        EXPECT_EQ(xml.saida, "<NFSe>" + chave + "</NFSe>");
    }
    EXPECT_NE(lista.saida.find("resumo.csv"), std::string::npos);
    // The footer of unzip's listing: three XMLs and the summary, with nothing extra.
    EXPECT_NE(lista.saida.find(" 4 files"), std::string::npos) << lista.saida;
}

}  // namespace
}  // namespace quenora
