/*
 * Exercises certificate metadata, export records and the operation log against the database
 * supplied by BancoTeste, then checks two pieces of text formatting. The fixtures run the base
 * SetUp, insert the rows that later writes refer to, and build the repository or service last.
 * Tests write through that object, compare the returned record, and count rows with raw SQL to see
 * what was really stored. Where order or preservation of a timestamp matters, the test sets the
 * column directly through db, because the clock would give nearly equal times.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "core/errors/app_exception.h"
#include "data/repositories/certificado_meta_repo.h"
#include "data/repositories/exportacao_repo.h"
#include "services/log_service.h"

namespace quenora::teste {
namespace {

class CertificadoMetaRepoTest : public BancoTeste {
  protected:
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called by hand, and before
        // the lines below that use db.
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        repo = std::make_unique<CertificadoMetaRepo>(db);
    }
    std::int64_t empresa = 0;
    std::unique_ptr<CertificadoMetaRepo> repo;
};

TEST_F(CertificadoMetaRepoTest, ReimportarAtualizaEMantemAPrimeiraImportacao) {
    const auto de = horaLocal(2025, 1, 1);
    const auto ate = horaLocal(2026, 1, 1);
    const auto primeiro = repo->salvarPorEmpresa(
        empresa, CertificadoMetaCompanion::insert(empresa, "ACME LTDA:11222333000181", de, ate, "cert_1"));
    // Compares the whole record, so what salvarPorEmpresa returns must be what a fresh read gives.
    EXPECT_EQ(repo->obterPorEmpresa(empresa), primeiro);

    // Make the first import visibly older than "now".
    const auto primeiraImportacao = horaLocal(2024, 5, 1, 8, 0);
    // Just importadoEm is filled in here. The row is found by the id of the first save, which the
    // second save has to keep.
    CertificadoMetaCompanion antigo;
    antigo.importadoEm = primeiraImportacao;
    db->update(db->certificadoMeta(), antigo.valores(), "id = ?", {primeiro.id});

    // 999 is deliberately not the fixture's company. The save goes by its first argument, so the
    // stored row must still carry empresa.
    auto segundo = CertificadoMetaCompanion::insert(999, "ACME NOVO", ate, horaLocal(2027, 1, 1), "cert_1");
    segundo.importadoEm = horaLocal(2025, 6, 1);  // a caller's value does not replace the first import
    const auto salvo = repo->salvarPorEmpresa(empresa, segundo);

    // Kept from the first save: the id, the company and the import time. Taken from the second:
    // the name and the validity dates, now 2026 to 2027.
    const CertificadoMetaData esperado{primeiro.id,        empresa, "ACME NOVO", ate, horaLocal(2027, 1, 1),
                                       primeiraImportacao, "cert_1"};
    EXPECT_EQ(salvo, esperado);
    // One row means the second save replaced the first instead of adding to it.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM certificado_meta"), 1);

    repo->removerPorEmpresa(empresa);
    EXPECT_EQ(repo->obterPorEmpresa(empresa), std::nullopt);
    // Removing a company that has no metadata left must pass without an exception.
    repo->removerPorEmpresa(empresa);
}

class ExportacaoRepoTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        const auto tomador = inserirTomador(empresa, "12345678901", "Cliente");
        // Numbers the notes 1 to 3 so that they differ, and keeps their ids for the link rows.
        for (int i = 1; i <= 3; ++i) {
            notas.push_back(inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = i}));
        }
        repo = std::make_unique<ExportacaoRepo>(db);
    }
    std::int64_t empresa = 0;
    std::vector<std::int64_t> notas;
    std::unique_ptr<ExportacaoRepo> repo;
};

TEST_F(ExportacaoRepoTest, RegistrarGravaAExportacaoESeusVinculos) {
    // The count passed is 5 although three notes are linked, so the two figures can be told apart
    // in the checks below.
    const auto resumo = repo->registrar(2, "/docs/nfse_2025-03.zip", empresa, notas, 5, 1, "2025-03");
    EXPECT_EQ(resumo.tipoFiltro, 1);
    EXPECT_EQ(resumo.competencia, std::optional<std::string>("2025-03"));
    // The period arguments were left out of the call, and they must come back as absent, not as a
    // default date.
    EXPECT_EQ(resumo.dataInicio, std::nullopt);
    EXPECT_EQ(resumo.quantidadeNotas, 5);  // the caller's count, not the links'
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacoes"), 1);
    // Relies on the first export of the test getting id 1, so the table must start empty.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacao_notas WHERE exportacao_id = 1"), 3);
    EXPECT_EQ(repo->listarPorAmbiente(2, empresa), std::vector<ExportacaoResumo>{resumo});
}

TEST_F(ExportacaoRepoTest, NotaInexistenteOuRepetidaDesfazORegistroInteiro) {
    // One list ends in an id with no note, the other repeats its first note. Both put the bad
    // entry last, after ids that are acceptable on their own, so a write without rollback could
    // leave links behind.
    const std::vector<std::vector<std::int64_t>> listasRuins = {{notas[0], 999},
                                                                {notas[0], notas[1], notas[0]}};
    for (const auto& lista : listasRuins) {
        EXPECT_THROW(repo->registrar(2, "/docs/x.zip", empresa, lista, 3, 1, "2025-03"), DatabaseException);
    }
    // Counted after both failures: neither the export row nor a link to the acceptable notes may
    // remain.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacoes"), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacao_notas"), 0);
}

TEST_F(ExportacaoRepoTest, ListarPorAmbienteDaMaisNovaParaAMaisAntiga) {
    const auto outra = inserirEmpresa("22333444000155", "BETA SA");
    // This has to stay the first export registered, because the update below finds it by id = 1.
    const auto a = repo->registrar(2, "/a.zip", empresa, {}, 0, 1, "2025-01");
    const auto b = repo->registrar(2, "/b.zip", empresa, {}, 0, 2, std::nullopt, horaLocal(2025, 3, 1),
                                   horaLocal(2025, 3, 31));
    // Two decoys: one in environment 1, one of another company. Neither may show up in the list
    // for environment 2 and empresa.
    repo->registrar(1, "/c.zip", empresa, {}, 0, 1, "2025-01");
    repo->registrar(2, "/d.zip", outra, {}, 0, 1, "2025-01");
    // a is a day older; b and the last one may share a second, and then the id decides.
    ExportacoesCompanion antiga;
    // The companion carries the timestamp alone, so the other columns stay as registered. That is
    // why aAntiga, a copy of a with this one change, can be compared whole.
    antiga.exportadaEm = a.exportadaEm - std::chrono::hours(24);
    db->update(db->exportacoes(), antiga.valores(), "id = 1");
    auto aAntiga = a;
    aAntiga.exportadaEm = *antiga.exportadaEm;
    const auto c = repo->registrar(2, "/e.zip", empresa, {}, 0, 1, "2025-02");

    // Newest first: the export just made, then b, then a moved back by 24 hours.
    EXPECT_EQ(repo->listarPorAmbiente(2, empresa), (std::vector<ExportacaoResumo>{c, b, aAntiga}));
}

// Dates are the local ones: under UTC-3 the evening of 31 March is already 1 April in UTC.
class FusoHorario {
  public:
    // Switches the time zone of the whole process until the object is destroyed. tzset makes the C
    // library take up the new TZ value.
    explicit FusoHorario(const char* tz) {
        if (const char* atual = std::getenv("TZ")) {
            // Copied into a string because the pointer from getenv may stop being valid once
            // setenv changes the variable.
            _anterior = atual;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts back the earlier state, telling a TZ that had a value from one that was not set: the
    // latter is removed, not set to an empty string.
    ~FusoHorario() {
        if (_anterior) {
            ::setenv("TZ", _anterior->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> _anterior;
};

TEST(ExportacaoResumoTest, PeriodoLabel) {
    // POSIX writes the offset with the sign reversed, so 3 means three hours behind UTC, shown as
    // -03. The object must come before casos, whose dates are built with horaLocal, and it lives
    // until the labels are checked.
    FusoHorario fuso("<-03>3");
    struct Caso {
        ExportacaoResumo resumo;
        std::string esperado;
    };
    // Type 1 looks at competencia alone and shows a dash without it, even if dates are present.
    // Type 2 needs both dates and otherwise falls back to "Intervalo". The end at 23:59:59 on 31
    // March is 02:59:59 on 1 April in UTC, so a label built from UTC would read 2025-04-01.
    const std::vector<Caso> casos = {
        {{.tipoFiltro = 1, .competencia = "2025-03"}, "Competência 2025-03"},
        {{.tipoFiltro = 1}, "Competência -"},
        {{.tipoFiltro = 1, .dataInicio = horaLocal(2025, 3, 1), .dataFim = horaLocal(2025, 3, 31)},
         "Competência -"},
        {{.tipoFiltro = 2,
          .dataInicio = horaLocal(2025, 3, 1, 0, 0),
          .dataFim = horaLocal(2025, 3, 31, 23, 59, 59)},
         "2025-03-01 a 2025-03-31"},
        {{.tipoFiltro = 2, .competencia = "2025-03", .dataInicio = horaLocal(2025, 3, 1)}, "Intervalo"},
        {{.tipoFiltro = 2, .dataFim = horaLocal(2025, 3, 31)}, "Intervalo"},
        {{.tipoFiltro = 2}, "Intervalo"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.resumo.periodoLabel(), c.esperado);
    }
}

class LogServiceTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        log = std::make_unique<LogService>(db);
    }
    std::unique_ptr<LogService> log;
};

TEST_F(LogServiceTest, CadaOperacaoGravaSeuCodigoDeAcao) {
    const auto empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
    const auto nota =
        inserirNota({.empresaId = empresa, .tomadorId = inserirTomador(empresa, "12345678901", "X")});
    log->registrarEmissao("e");
    log->registrarCancelamento("c");
    // The one call here that ties its entry to a note; the others must leave nota_id null.
    log->registrarSubstituicao("s", nota);
    log->registrarExportacao("x");
    log->registrarConfigAmbiente("a");
    log->registrarCertificadoImport("i");
    log->registrarImportXmlConfig("m");

    std::vector<std::tuple<int, std::optional<std::int64_t>, std::string>> gravadas;
    // Ordering by id gives the entries in the order of the calls above, so position and action
    // code can be compared together.
    for (const auto& linha : db->select("SELECT acao, nota_id, detalhe FROM log_entries ORDER BY id")) {
        gravadas.emplace_back(linha.ler<int>(0), linha.ler<std::optional<std::int64_t>>(1),
                              linha.ler<std::string>(2));
    }
    const decltype(gravadas) esperadas = {
        {1, std::nullopt, "e"}, {2, std::nullopt, "c"}, {3, nota, "s"},         {4, std::nullopt, "x"},
        {5, std::nullopt, "a"}, {6, std::nullopt, "i"}, {7, std::nullopt, "m"},
    };
    EXPECT_EQ(gravadas, esperadas);
    // No note has id 999, so the entry must be refused by the database.
    EXPECT_THROW(log->registrarSubstituicao("s", 999), DatabaseException);
}

TEST_F(LogServiceTest, ListarRecentesDevolveAs200MaisNovas) {
    // All in the same second or close to it: the id decides among equal times.
    for (int i = 1; i <= 250; ++i) {
        log->registrarEmissao("entrada " + std::to_string(i));
    }
    const auto recentes = log->listarRecentes();
    // Stops the test on a wrong size, before the loop relies on it.
    ASSERT_EQ(recentes.size(), 200u);
    for (std::size_t i = 0; i < recentes.size(); ++i) {
        // Index 0 must hold entry 250 and index 199 entry 51, which leaves out the 50 oldest.
        EXPECT_EQ(recentes[i].detalhe, "entrada " + std::to_string(250 - i));
    }
}

TEST_F(LogServiceTest, ListarRecentesSegueOcorridaEmAntesDoId) {
    // Inserted second, so it has the higher id, but dated 2020. Sorting by id alone would put it
    // first. It goes in through db because registrarEmissao is given no time.
    auto antiga = LogEntriesCompanion::insert(1, "inserida depois, ocorrida antes");
    log->registrarEmissao("ocorrida agora");
    antiga.ocorridaEm = horaLocal(2020, 1, 1);
    db->insert(db->logEntries(), antiga.valores());
    const auto recentes = log->listarRecentes();
    ASSERT_EQ(recentes.size(), 2u);
    EXPECT_EQ(recentes[0].detalhe, "ocorrida agora");
}

TEST(LogServiceTextosTest, TextosDasEntradas) {
    // Compared byte for byte, accents and dashes included. Several rejection messages are joined
    // with "; ", status 0 reads as Rascunho, and an environment other than 1 or 2 gives
    // Desconhecido instead of failing.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {LogService::textoEmissaoAutorizada(12), "NFS-e emitida (nota #12)."},
        {LogService::textoEmissaoRejeitada(12, {"E0014: DPS duplicada", "E0008: data"}),
         "Falha na emissão (nota #12): E0014: DPS duplicada; E0008: data"},
        {LogService::textoEmissaoErroDeRede(12, "Tempo esgotado"),
         "Erro de rede na emissão (nota #12): Tempo esgotado"},
        {LogService::textoNotaExcluida(12, 0), "Nota #12 excluída (status Rascunho)."},
        {LogService::textoCancelamento(7, {2, "Serviço não Prestado"}, "Cliente desistiu do serviço"),
         "NFS-e #7 cancelada (motivo 2 - Serviço não Prestado): Cliente desistiu do serviço"},
        {LogService::textoSubstituicao(7, 9), "Substitui NFS-e #7 por #9"},
        {LogService::textoExportacaoCompetencia("2025-03", 3), "Exportação zip de 2025-03 — 3 nota(s)."},
        {LogService::textoExportacaoIntervalo(horaLocal(2025, 3, 1, 0, 0), horaLocal(2025, 3, 31, 23, 59), 1),
         "Exportação zip de 2025-03-01 a 2025-03-31 — 1 nota(s)."},
        {LogService::textoConfigAmbiente(1), "Ambiente alterado para Produção."},
        {LogService::textoConfigAmbiente(2), "Ambiente alterado para Homologação."},
        {LogService::textoConfigAmbiente(3), "Ambiente alterado para Desconhecido."},
        {LogService::textoCertificadoImport("ACME LTDA:11222333000181"),
         "Certificado \"ACME LTDA:11222333000181\" importado."},
        {LogService::textoImportXmlConfig("11222333000181", "nota.xml"),
         "Importação XML: CNPJ 11222333000181, arquivo nota.xml"},
    };
    for (const auto& [obtido, esperado] : casos) {
        EXPECT_EQ(obtido, esperado);
    }
}

}  // namespace
}  // namespace quenora::teste
