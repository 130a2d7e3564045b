// quenora-cli danfse, exportar and importar-xml, run as a separate process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "data/db/companions.h"
#include "data/db/database.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

namespace fs = std::filesystem;
using teste::aspas;
using teste::executar;
using teste::ResultadoComando;

// Runs the command-line program as a separate process and judges it by exit code, stdout, stderr
// and the files it leaves in the documents folder. Success prints a JSON object on stdout, while a
// refusal prints a Portuguese sentence on stderr. The export cases first write a company, a
// customer and a note straight into the SQLite file, which the process then reads. PDFs and zips
// are read back with pdftotext and unzip, so both tools have to be installed.
const std::string kFixtures = std::string(QUENORA_SOURCE_DIR) + "/tests/fixtures/nfse/";

class CliArquivosTest : public teste::TesteComDocumentos {
  protected:
    // TZ fixed so that "midnight" of --de/--ate is the same instant the rows are written with.
    ResultadoComando cli(const std::string& argumentos) {
        // The arguments are pasted into the command line as they are, so callers wrap each path in
        // aspas themselves.
        return executar("TZ=America/Sao_Paulo " + aspas(QUENORA_CLI_PATH) + " " + argumentos);
    }

    // The active company "ACME" with one customer and one note of R$ 1.500,00 created at
    // `criadaEm`, changed by `ajustar` before it is written; the note's id.
    std::int64_t semearNota(DataHora criadaEm, const std::function<void(NotasCompanion&)>& ajustar = {}) {
        // A local object, destroyed on return, so the test holds no connection of its own when the
        // CLI process opens the same file.
        AppDatabase db(documentos() / "quenora.sqlite");
        auto empresa = EmpresasCompanion::insert("12345678000195", "ACME", "3550308", "a@b.com");
        // The exportar calls name no company, so the row is marked as the active one.
        empresa.ativa = true;
        const auto empresaId = db.insert(db.empresas(), empresa.valores());
        const auto tomadorId = db.insert(
            db.tomadores(), TomadoresCompanion::insert(empresaId, "98765432000110", 2, "Cliente", "Rua", "1",
                                                       "Centro", "3550308", "01001000", "SP")
                                .valores());
        // The amount is in centavos: 150000 comes back as 1500,00 in resumo.csv.
        auto nota = NotasCompanion::insert(empresaId, 2, "2025-03", tomadorId, "Consultoria", "115011000",
                                           "010101", 150000);
        // Set explicitly because the --de/--ate cases depend on the exact instant, down to the
        // half hour.
        nota.createdAt = criadaEm;
        // An empty std::function tests false; calling it would throw std::bad_function_call.
        if (ajustar) {
            ajustar(nota);
        }
        return db.insert(db.notas(), nota.valores());
    }
};

TEST_F(CliArquivosTest, DanfseGravaOPdf) {
    const auto saida = documentos() / "saida.pdf";
    const auto r =
        cli("danfse --xml " + aspas(kFixtures + "nfse_producao_iss_retido.xml") +
            " --chave 35503082212345678000195000000000000007250400000002 --saida " + aspas(saida.string()));
    ASSERT_EQ(r.codigo, 0) << r.erro;
    EXPECT_EQ(nlohmann::json::parse(r.saida)["arquivo"], saida.string());
    // The trailing "-" makes pdftotext write to stdout, where executar captures it.
    const auto texto = executar("pdftotext " + aspas(saida.string()) + " -").saida;
    EXPECT_NE(texto.find("35503082212345678000195000000000000007250400000002"), std::string::npos);
    EXPECT_NE(texto.find("Retido pelo Tomador"), std::string::npos);

    // An input that does not exist must fail before an output file is created.
    const auto ruim = cli("danfse --xml " + aspas(kFixtures + "inexistente.xml") + " --chave 1 --saida " +
                          aspas((documentos() / "nao.pdf").string()));
    EXPECT_EQ(ruim.codigo, 1);
    EXPECT_FALSE(fs::exists(documentos() / "nao.pdf"));

    // A key that is not 50 digits or not the XML's, and a folder as the output, are refused.
    const std::string xml = aspas(kFixtures + "nfse_producao_iss_retido.xml");
    // The first key has 49 digits, the fixture's own without its last; the second has 50 but ends
    // in 9 where the fixture's ends in 2, so it passes the length rule and fails the comparison.
    const std::vector<std::pair<std::string, std::string>> recusas = {
        {"--chave 3550308221234567800019500000000000000725040000000 --saida " +
             aspas((documentos() / "a.pdf").string()),
         "A chave de acesso deve ter exatamente 50 dígitos.\n"},
        {"--chave 35503082212345678000195000000000000007250400000009 --saida " +
             aspas((documentos() / "a.pdf").string()),
         "A chave de acesso informada não é a da NFS-e do XML.\n"},
        {"--chave 35503082212345678000195000000000000007250400000002 --saida " + aspas(documentos().string()),
         "--saida indica uma pasta; informe o caminho do arquivo PDF a gravar.\n"},
    };
    for (const auto& [argumentos, mensagem] : recusas) {
        const auto recusa = cli("danfse --xml " + xml + " " + argumentos);
        EXPECT_EQ(recusa.codigo, 1) << argumentos;
        EXPECT_EQ(recusa.erro, mensagem) << argumentos;
    }
    EXPECT_FALSE(fs::exists(documentos() / "a.pdf"));
    // The third refusal named this folder as the output, so it must still be a folder and not have
    // been replaced by a PDF.
    EXPECT_TRUE(fs::is_directory(documentos()));
}

TEST_F(CliArquivosTest, ImportarXmlMostraOPrestadorOuACategoria) {
    const auto ok = cli("importar-xml " + aspas(kFixtures + "nfse_prefixada.xml"));
    ASSERT_EQ(ok.codigo, 0) << ok.erro;
    const auto prestador = nlohmann::json::parse(ok.saida);
    EXPECT_EQ(prestador["cnpj"], "12345678000195");
    EXPECT_EQ(prestador["razaoSocial"], "PREFIXADA SISTEMAS LTDA");
    EXPECT_EQ(prestador["opcaoSimplesNacional"], 2);
    // The parsed object is const, and operator[] on a const json requires the key to exist: a
    // missing e-mail is expected as a key holding null, not as an absent key.
    EXPECT_TRUE(prestador["email"].is_null());
    EXPECT_EQ(prestador["nomeArquivo"], "nfse_prefixada.xml");

    // A DPS without the provider's name: what it has, the name null.
    const auto dps = cli("importar-xml " + aspas(kFixtures + "dps_sem_nome_do_prestador.xml"));
    ASSERT_EQ(dps.codigo, 0) << dps.erro;
    const auto semNome = nlohmann::json::parse(dps.saida);
    EXPECT_TRUE(semNome["razaoSocial"].is_null());
    EXPECT_EQ(semNome["regimeApuracaoSimplesNacional"], 2);
    EXPECT_EQ(semNome["pTotTribSnEscalada"], 600);
    EXPECT_EQ(semNome["email"], "fiscal@acme.com.br");

    const auto texto = documentos() / "nota.txt";
    teste::gravarArquivo(texto, "não é XML");
    const auto naoXml = cli("importar-xml " + aspas(texto.string()));
    EXPECT_EQ(naoXml.codigo, 1);
    EXPECT_EQ(naoXml.erro, "Arquivo selecionado não é um XML válido.\n");

    // Well-formed XML of the wrong shape gets its own sentence, distinct from the one for a file
    // that is not XML.
    const auto semInf = cli("importar-xml " + aspas(kFixtures + "nfse_sem_infNFSe.xml"));
    EXPECT_EQ(semInf.erro, "Formato do XML não reconhecido como NFS-e do Sistema Nacional.\n");
}

TEST_F(CliArquivosTest, ExportarPorCompetenciaEIntervalo) {
    // 2025-03-10 00:00 in Brasília.
    semearNota(DataHora{std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + std::chrono::hours{3}});

    const auto competencia = cli("exportar --competencia 2025-03");
    ASSERT_EQ(competencia.codigo, 0) << competencia.erro;
    const auto json = nlohmann::json::parse(competencia.saida);
    EXPECT_EQ(json["arquivo"], (documentos() / "nfse_export_competencia_2025-03.zip").string());
    EXPECT_EQ(json["quantidadeNotas"], 1);
    // The summary starts with the UTF-8 byte order mark and separates rows with CRLF, with none
    // after the last row. A draft has neither NFS-e number nor key, hence the two bare semicolons
    // at the end.
    EXPECT_EQ(executar("unzip -p " + aspas(json["arquivo"].get<std::string>()) + " resumo.csv").saida,
              "\xEF\xBB\xBF"
              "Data;Tomador;Valor;Status;NFS-e;Chave de acesso\r\n2025-03-10;Cliente;1500,00;Rascunho;;");

    // The note sits exactly on the first instant of March 10, so an interval ending on that day
    // contains it.
    const auto intervalo = cli("exportar --de 2025-03-01 --ate 2025-03-10");
    ASSERT_EQ(intervalo.codigo, 0) << intervalo.erro;
    EXPECT_TRUE(fs::exists(documentos() / "nfse_export_2025-03-01_a_2025-03-10.zip"));

    // Ending on March 9, the interval runs up to March 10 00:00, which is the note's own instant;
    // that bound must be exclusive or the note would be found.
    const auto foraDoFim = cli("exportar --de 2025-03-01 --ate 2025-03-09");
    EXPECT_EQ(foraDoFim.codigo, 1);
    EXPECT_EQ(foraDoFim.erro, "Nenhuma nota encontrada para os filtros informados.\n");

    // One end of the interval alone does not count as a filter.
    const auto semFiltro = cli("exportar --de 2025-03-01");
    EXPECT_EQ(semFiltro.erro, "Informe competência ou intervalo de datas para exportar.\n");

    // The competence becomes part of the zip's file name, so text with path separators has to be
    // refused by its format.
    const auto caminho = cli("exportar --competencia ../x");
    EXPECT_EQ(caminho.codigo, 1);
    EXPECT_EQ(caminho.erro, "Competência inválida: use AAAA ou AAAA-MM (por exemplo, 2025-03).\n");
}

// --ate takes its whole day; a note whose XML is gone stops the export unless
// --permitir-faltantes, which lists it.
TEST_F(CliArquivosTest, ExportarAteIncluiODiaEFaltantesSoComPermissao) {
    // 2025-03-10 23:30 in Brasília: the end day's last half hour.
    const auto faltante = semearNota(
        DataHora{std::chrono::sys_days{std::chrono::year{2025} / 3 / 11} + std::chrono::hours{2} +
                 std::chrono::minutes{30}},
        [](NotasCompanion& nota) {
            // Status 2 is listed as Autorizada. Unlike the draft of the previous test, which
            // exports without complaint, this note records a key and an XML path, so the absent
            // file counts as missing.
            nota.status = 2;
            nota.chaveAcesso = Nulavel<std::string>("35503082212345678000195000000000000001250300000001");
            nota.xmlNfsePath = Nulavel<std::string>("notas/1/nfse.xml");  // never written
        });

    const auto recusa = cli("exportar --de 2025-03-01 --ate 2025-03-10");
    EXPECT_EQ(recusa.codigo, 1);
    // The sentence identifies the note twice, by its row id and by its DPS number, so the expected
    // text is built from the id returned on insertion.
    EXPECT_EQ(recusa.erro, "Exportação não realizada: o XML de 1 nota não foi encontrado (nota #" +
                               std::to_string(faltante) +
                               ", DPS nº 1). Restaure os arquivos na pasta de documentos ou exporte "
                               "permitindo notas sem XML.\n");
    // Checked before the next run, which writes a zip of this same name.
    EXPECT_FALSE(fs::exists(documentos() / "nfse_export_2025-03-01_a_2025-03-10.zip"));

    const auto parcial = cli("exportar --de 2025-03-01 --ate 2025-03-10 --permitir-faltantes");
    ASSERT_EQ(parcial.codigo, 0) << parcial.erro;
    const auto json = nlohmann::json::parse(parcial.saida);
    EXPECT_EQ(json["arquivo"], (documentos() / "nfse_export_2025-03-01_a_2025-03-10.zip").string());
    // The note without XML still counts as exported and is also listed by id in notasSemXml.
    EXPECT_EQ(json["quantidadeNotas"], 1);
    EXPECT_EQ(json["notasSemXml"], nlohmann::json::array({faltante}));
    // With a missing XML the summary gains a seventh column, XML, marked "ausente". The date is
    // the local one: the stored instant is already March 11 02:30 in UTC, yet the row says
    // 2025-03-10.
    EXPECT_EQ(
        executar("unzip -p " + aspas(json["arquivo"].get<std::string>()) + " resumo.csv").saida,
        "\xEF\xBB\xBF"
        "Data;Tomador;Valor;Status;NFS-e;Chave de acesso;XML\r\n"
        "2025-03-10;Cliente;1500,00;Autorizada;;35503082212345678000195000000000000001250300000001;ausente");
}

}  // namespace
}  // namespace quenora
