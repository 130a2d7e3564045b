/*
 * Tests the note repository against the database that BancoTeste provides, covering status
 * changes, edits, deletion, listings, numbering, counts and transactions. Most tests place rows
 * with the fixture's helpers, act through the repository, then read the row back through it or
 * with raw SQL. Refused calls are checked for the exact code and message, and several tests also
 * check that the row was left as it was. The listing tests build on the same fixture with a fixed
 * set of notes whose insertion order gives them the ids used in the expected lists.
 */
#include "data/repositories/nota_repo.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "banco_teste.h"
#include "core/errors/app_exception.h"

namespace quenora::teste {
namespace {

// Handed to the repository as its clock, so a written updatedAt can be compared for equality
// rather than within a tolerance.
const DataHora kAgoraFixo = horaLocal(2025, 6, 15, 10, 30);

class NotaRepoTest : public BancoTeste {
  protected:
    // The base SetUp comes first because the insert helpers and the repository both need its
    // database. The company must exist before the customer, which is stored under its id.
    void SetUp() override {
        BancoTeste::SetUp();
        empresa = inserirEmpresa("11222333000181", "ACME LTDA", true);
        tomador = inserirTomador(empresa, "12345678901", "ACME Compras");
        repo = std::make_unique<NotaRepo>(db, [] { return kAgoraFixo; });
    }

    // Inserts the note and then forces the status outside the repository's transition check, so a
    // test can start from 4, 5 or even an unknown code without walking there. Tests that create
    // several notes pass a different numeroDps for each.
    std::int64_t notaEm(int status, std::int64_t numeroDps = 1) {
        const auto id = inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = numeroDps});
        forcarStatus(id, status);
        return id;
    }

    std::int64_t empresa = 0;
    std::int64_t tomador = 0;
    std::unique_ptr<NotaRepo> repo;
};

// Labels written out by hand, "Desconhecido" for any other value.
std::string rotulo(int status) {
    // The position is the status code, so index 2 is "Autorizada". Reordering the entries would
    // change the messages the tests expect.
    static const std::array<const char*, 6> rotulos = {"Rascunho",  "Enviando",  "Autorizada",
                                                       "Rejeitada", "Cancelada", "Substituída"};
    // The range is checked before the cast: -1 turned into size_t would index far outside the
    // array. Both 7 and -1 therefore give "Desconhecido".
    return status >= 0 && status < 6 ? rotulos[static_cast<std::size_t>(status)] : "Desconhecido";
}

// Runs the action and compares code and message exactly. An exception of another type is not
// caught here and fails the test on its own.
template <class F>
void esperarNotaStatusException(F&& acao, const std::string& codigo, const std::string& mensagem) {
    try {
        acao();
        // Reached only when the action returned without throwing. The failure is not fatal, so the
        // caller's later checks on the row still run.
        ADD_FAILURE() << "esperava NotaStatusException " << codigo;
    } catch (const NotaStatusException& erro) {
        EXPECT_EQ(erro.code(), std::optional<std::string>(codigo));
        EXPECT_EQ(erro.message(), mensagem);
    }
}

// Tries 8 starting statuses against 7 targets, 56 pairs in all, on a single note.
TEST_F(NotaRepoTest, TabelaDeTransicoesDeStatus) {
    // Starting status and the targets it may reach. Staying put is allowed for 0 and 3 but refused
    // for 1 and 2; 4 and 5 lead nowhere, and neither do the unknown codes 7 and -1.
    const std::vector<std::pair<int, std::set<int>>> permitidas = {
        {0, {0, 1, 2, 3}}, {1, {2, 3}}, {2, {4, 5}}, {3, {0, 3}}, {4, {}}, {5, {}}, {7, {}}, {-1, {}},
    };
    // The unknown code 7 is also tried as a target, and no starting status may reach it. From 0
    // the message ends in "Rascunho → Desconhecido."
    const std::vector<int> destinos = {0, 1, 2, 3, 4, 5, 7};
    const auto id = notaEm(0);
    for (const auto& [de, alvos] : permitidas) {
        for (const int para : destinos) {
            SCOPED_TRACE(std::to_string(de) + " -> " + std::to_string(para));
            // Needed before each pair, since an accepted change leaves the note in the target
            // status: after 0 -> 1, the pair 0 -> 2 would otherwise start from 1.
            forcarStatus(id, de);
            if (alvos.count(para) > 0) {
                repo->atualizarStatus(id, para);
                EXPECT_EQ(repo->obterPorId(id)->status, para);
            } else {
                esperarNotaStatusException(
                    [&] { repo->atualizarStatus(id, para); }, "STATUS_TRANSICAO_INVALIDA",
                    "Transição de status inválida: " + rotulo(de) + " → " + rotulo(para) + ".");
                EXPECT_EQ(repo->obterPorId(id)->status, de);
            }
        }
    }
}

TEST_F(NotaRepoTest, MensagemDaTransicaoInvalidaEOTextoDoErro) {
    const auto id = notaEm(1);
    try {
        repo->atualizarStatus(id, 0);
        FAIL();
    } catch (const NotaStatusException& erro) {
        // The text is the exception's type name, a colon and the message; the code
        // STATUS_TRANSICAO_INVALIDA does not appear in it.
        EXPECT_EQ(erro.toString(), "NotaStatusException: Transição de status inválida: Enviando → Rascunho.");
    }
}

TEST_F(NotaRepoTest, AtualizarStatusMudaSoStatusEUpdatedAt) {
    const auto id = notaEm(0);
    // Snapshot of the whole row. Only the two expected changes are applied to it, so a write to
    // another compared field makes the final comparison fail.
    auto esperada = repo->obterPorId(id).value();
    repo->atualizarStatus(id, 1);
    esperada.status = 1;
    esperada.updatedAt = kAgoraFixo;
    EXPECT_EQ(repo->obterPorId(id), esperada);

    // A missing id throws here, whereas atualizar returns false, atualizarPaths returns 0 and
    // excluir does nothing.
    esperarNotaStatusException([&] { repo->atualizarStatus(999, 1); }, "NOTA_NAO_ENCONTRADA",
                               "Nota não encontrada para atualização de status.");
}

TEST_F(NotaRepoTest, AtualizarSemStatusRecusaNotasTerminais) {
    // The status is left unset on purpose: that is what makes the update depend on the note's
    // current status instead of on a transition.
    NotasCompanion dados;
    dados.observacoes = Nulavel<std::string>("nova observação");
    // Status 2 is closed to plain edits like 4 and 5, although it can still move to either of them
    // through a status change.
    for (const int status : {2, 4, 5}) {
        const auto id = notaEm(status, 10 + status);
        const auto antes = repo->obterPorId(id);
        esperarNotaStatusException([&] { repo->atualizar(id, dados); }, "STATUS_TERMINAL",
                                   "Nota " + rotulo(status) + " não pode ser alterada.");
        EXPECT_EQ(repo->obterPorId(id), antes);
    }
    for (const int status : {0, 1, 3}) {
        const auto id = notaEm(status, 20 + status);
        auto esperada = repo->obterPorId(id).value();
        EXPECT_TRUE(repo->atualizar(id, dados));
        esperada.observacoes = "nova observação";  // and nothing else, updated_at included
        EXPECT_EQ(repo->obterPorId(id), esperada);
    }
    EXPECT_FALSE(repo->atualizar(999, dados));
}

// Once the data carries a status, the transition decides. A note in 2 refuses a plain edit, yet 2
// -> 4 is accepted and the other fields are written along with it.
TEST_F(NotaRepoTest, AtualizarComStatusValidaATransicaoEGravaOResto) {
    const auto id = notaEm(2);
    NotasCompanion cancelar;
    cancelar.status = 4;
    cancelar.motivoRejeicaoMsg = Nulavel<std::string>("irrelevante");
    EXPECT_TRUE(repo->atualizar(id, cancelar));
    const auto nota = repo->obterPorId(id).value();
    EXPECT_EQ(nota.status, 4);
    EXPECT_EQ(nota.motivoRejeicaoMsg, std::optional<std::string>("irrelevante"));

    // A refused transition must hold back the whole update, so the "x" in observacoes may not
    // reach the row either.
    NotasCompanion voltar;
    voltar.status = 0;
    voltar.observacoes = Nulavel<std::string>("x");
    esperarNotaStatusException([&] { repo->atualizar(id, voltar); }, "STATUS_TRANSICAO_INVALIDA",
                               "Transição de status inválida: Cancelada → Rascunho.");
    EXPECT_EQ(repo->obterPorId(id), nota);
}

TEST_F(NotaRepoTest, InserirSempreGravaRascunho) {
    auto dados =
        NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000", "010101", 500);
    // The requested status is ignored, not refused: the insert succeeds and the note is stored
    // with 0.
    dados.status = 2;
    const auto id = repo->inserir(dados);
    EXPECT_EQ(repo->obterPorId(id)->status, 0);
}

TEST_F(NotaRepoTest, ObterPorIdComTomadorTrazOCliente) {
    const auto id = notaEm(0);
    const auto detalhe = repo->obterPorIdComTomador(id).value();
    EXPECT_EQ(detalhe.nota, repo->obterPorId(id));
    ASSERT_TRUE(detalhe.tomador.has_value());
    EXPECT_EQ(detalhe.tomador->id, tomador);
    EXPECT_EQ(detalhe.tomador->nomeRazaoSocial, "ACME Compras");
    EXPECT_EQ(repo->obterPorIdComTomador(999), std::nullopt);
}

// Uses a note in status 2, which plain edits refuse, so storing the PDF path is exempt from that
// rule. Unlike atualizar without a status, it also stamps updatedAt. The result is 1 for an
// existing note and 0 for a missing one.
TEST_F(NotaRepoTest, AtualizarPathsGravaOPdfEUpdatedAt) {
    const auto id = notaEm(2);
    EXPECT_EQ(repo->atualizarPaths(id, "/docs/notas/1/danfse.pdf"), 1);
    const auto nota = repo->obterPorId(id).value();
    EXPECT_EQ(nota.danfsePdfPath, std::optional<std::string>("/docs/notas/1/danfse.pdf"));
    EXPECT_EQ(nota.updatedAt, kAgoraFixo);
    EXPECT_EQ(repo->atualizarPaths(999, "x"), 0);
}

TEST_F(NotaRepoTest, ExcluirSoRascunhoERejeitada) {
    for (const int status : {1, 2, 4, 5}) {
        const auto id = notaEm(status, 10 + status);
        esperarNotaStatusException(
            [&] { repo->excluir(id); }, "STATUS_NAO_EXCLUIVEL",
            "Nota " + rotulo(status) + " não pode ser excluída. Apenas rascunho/rejeitada são excluíveis.");
        EXPECT_TRUE(repo->obterPorId(id).has_value());
    }
    for (const int status : {0, 3}) {
        const auto id = notaEm(status, 20 + status);
        // Gives the note a dependent event, so the test shows that deleting the note removes its
        // events too.
        db->insert(db->notaEventos(), NotaEventosCompanion::insert(id, 1).valores());
        repo->excluir(id);
        EXPECT_EQ(repo->obterPorId(id), std::nullopt);
        EXPECT_EQ(contar("SELECT COUNT(*) FROM nota_eventos WHERE nota_id = ?", {id}), 0);
    }
    repo->excluir(999);  // missing: nothing to do
}

// A substituting draft is named by a substitution log entry; an exported draft by its
// export link. Both used to make the foreign key refuse the delete.
TEST_F(NotaRepoTest, ExcluirRascunhoReferenciadoPorLogEExportacao) {
    const auto original = notaEm(4, 1);
    auto substituta =
        NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000", "010101", 100000);
    substituta.numeroDps = 2;
    substituta.notaOriginalId = Nulavel<std::int64_t>(original);
    const auto rascunho = repo->inserir(substituta);
    // A second note in the same export, which shows that only the draft's link is removed.
    const auto outra = notaEm(2, 3);

    auto log = LogEntriesCompanion::insert(3, "Substitui NFS-e #1 por #2");
    log.notaId = Nulavel<std::int64_t>(rascunho);
    const auto logId = db->insert(db->logEntries(), log.valores());
    const auto exportacao = db->insert(
        db->exportacoes(), ExportacoesCompanion::insert(empresa, 2, 1, 2, "/docs/x.zip").valores());
    db->insert(db->exportacaoNotas(), ExportacaoNotasCompanion::insert(exportacao, rascunho).valores());
    db->insert(db->exportacaoNotas(), ExportacaoNotasCompanion::insert(exportacao, outra).valores());

    repo->excluir(rascunho);

    EXPECT_EQ(repo->obterPorId(rascunho), std::nullopt);
    const auto entrada =
        db->selectUm("SELECT nota_id, detalhe FROM log_entries WHERE id = ?", {logId}).value();
    // The log entry outlives the note: its reference becomes null while its text stays, so the
    // record of the substitution is kept.
    EXPECT_EQ(entrada.ler<std::optional<std::int64_t>>(0), std::nullopt);
    EXPECT_EQ(entrada.ler<std::string>(1), "Substitui NFS-e #1 por #2");
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacao_notas WHERE nota_id = ?", {rascunho}), 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM exportacao_notas WHERE nota_id = ?", {outra}), 1);
    // The stored quantity stays at 2 although one link remains; deleting a note does not recount
    // past exports.
    EXPECT_EQ(contar("SELECT quantidade_notas FROM exportacoes WHERE id = ?", {exportacao}), 2);
    EXPECT_TRUE(repo->obterPorId(original).has_value());
}

// The expected lists refer to notes by id, so the six main rows must stay first and in their
// present order.
class NotaListagemTest : public NotaRepoTest {
  protected:
    void SetUp() override {
        NotaRepoTest::SetUp();
        const auto beta = inserirTomador(empresa, "98765432100", "Beta Serviços");
        const auto outraEmpresa = inserirEmpresa("22333444000155", "BETA SA");
        // Same name as the first company's customer, so a name filter alone cannot keep this
        // company's note out of the results.
        const auto tomadorOutra = inserirTomador(outraEmpresa, "11111111111", "ACME Compras");
        // (competência, customer, created_at): ids 1..6 in this order.
        struct Linha {
            const char* competencia;
            std::int64_t tomadorId;
            DataHora criada;
        };
        // Insertion order and creation order differ on purpose: the sixth row dates from March
        // 2025, so newest first it falls between notes 3 and 2.
        const std::vector<Linha> linhas = {
            {"2024-12", tomador, horaLocal(2024, 12, 20)}, {"2025-01", beta, horaLocal(2025, 1, 10)},
            {"2025-10", tomador, horaLocal(2025, 10, 5)},  {"2025-11", beta, horaLocal(2025, 11, 5)},
            {"2025-12", tomador, horaLocal(2025, 11, 5)},  {"2025-03", beta, horaLocal(2025, 3, 1)},
        };
        std::int64_t numero = 1;
        for (const auto& l : linhas) {
            inserirNota({.empresaId = empresa,
                         .tomadorId = l.tomadorId,
                         .numeroDps = numero++,
                         .competencia = l.competencia,
                         .createdAt = l.criada});
        }
        // Same company in the other environment, and another company: never listed.
        inserirNota({.empresaId = empresa,
                     .tomadorId = tomador,
                     .numeroDps = 1,
                     .ambiente = 1,
                     .competencia = "2025-03",
                     .createdAt = horaLocal(2025, 3, 2)});
        inserirNota({.empresaId = outraEmpresa,
                     .tomadorId = tomadorOutra,
                     .competencia = "2025-03",
                     .createdAt = horaLocal(2025, 3, 2)});
    }

    // Keeps the order of the list, so comparing ids checks the sorting as well as the selection.
    std::vector<std::int64_t> ids(const std::vector<NotaComTomador>& notas) {
        std::vector<std::int64_t> resultado;
        for (const auto& n : notas) {
            resultado.push_back(n.nota.id);
        }
        return resultado;
    }

    std::vector<std::int64_t> listar(std::optional<std::string> competencia,
                                     std::optional<std::string> nome) {
        return ids(repo->listarPorAmbienteComTomador(2, empresa, competencia, nome));
    }
};

// Each filter is tried alone and combined; an empty text counts as no filter. For "2025-1" with
// "acme", the competência leaves 5, 4 and 3, and the name then drops 4, a Beta note.
TEST_F(NotaListagemTest, FiltrosDaListagem) {
    using Ids = std::vector<std::int64_t>;
    struct Caso {
        std::optional<std::string> competencia, tomador;
        Ids esperados;
    };
    // Newest first; notes 4 and 5 share created_at and come by id descending.
    const std::vector<Caso> casos = {
        {std::nullopt, std::nullopt, {5, 4, 3, 6, 2, 1}},
        {"", "", {5, 4, 3, 6, 2, 1}},
        {"2025", std::nullopt, {5, 4, 3, 6, 2}},
        {"2025-1", std::nullopt, {5, 4, 3}},  // not 2025-01
        {std::nullopt, "beta", {4, 6, 2}},
        {std::nullopt, "SERVIÇOS", {4, 6, 2}},  // case and accents ignored
        {std::nullopt, "servicos", {4, 6, 2}},
        {std::nullopt, "acme", {5, 3, 1}},  // not the other company's nor environment's ACME notes
        {"2025-1", "acme", {5, 3}},
        {"_", "%", {5, 4, 3, 6, 2, 1}},  // user wildcards act as wildcards
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.competencia.value_or("<none>") + " / " + c.tomador.value_or("<none>"));
        EXPECT_EQ(listar(c.competencia, c.tomador), c.esperados);
    }
    // Three notes have competência 2025-03, but one is in the other environment and one belongs to
    // the other company, leaving note 6.
    const auto notas = repo->listarPorAmbienteComTomador(2, empresa, "2025-03");
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0].tomadorNome, std::optional<std::string>("Beta Serviços"));
    EXPECT_EQ(notas[0].nota, repo->obterPorId(6));
}

// The interval applies to the creation time. Notes 4 and 5 lie exactly on the upper end and note 2
// on the lower; ties go by ascending id, the reverse of the main listing.
TEST_F(NotaListagemTest, IntervaloIncluiAsDuasPontasEmOrdemCrescente) {
    EXPECT_EQ(
        ids(repo->listarPorIntervaloComTomador(2, horaLocal(2025, 1, 10), horaLocal(2025, 11, 5), empresa)),
        (std::vector<std::int64_t>{2, 6, 3, 4, 5}));
    // Moving each end inwards by one second drops 2, 4 and 5, which proves that they were included
    // by equality.
    EXPECT_EQ(
        ids(repo->listarPorIntervaloComTomador(2, horaLocal(2025, 1, 10) + std::chrono::seconds(1),
                                               horaLocal(2025, 11, 5) - std::chrono::seconds(1), empresa)),
        (std::vector<std::int64_t>{6, 3}));
}

// The next number is the highest used plus one, counted separately for each combination of series,
// environment and company, and starts at 1 when there is none.
TEST_F(NotaRepoTest, ProximoNumeroDpsPorContador) {
    EXPECT_EQ(repo->proximoNumeroDps("1", 2, empresa), 1);
    notaEm(0, 1);
    notaEm(3, 2);  // rejected notes keep their number taken
    // Leaves a gap after 2: the answer below must be 8, not 3, as gaps are not filled.
    notaEm(2, 7);
    // This note and the next two each differ from the main counter in one respect, series,
    // environment or company, so their higher numbers must not affect it.
    inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = 50, .serieDps = "2"});
    inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = 60, .ambiente = 1});
    const auto outra = inserirEmpresa("22333444000155", "BETA SA");
    inserirNota(
        {.empresaId = outra, .tomadorId = inserirTomador(outra, "98765432100", "X"), .numeroDps = 70});

    EXPECT_EQ(repo->proximoNumeroDps("1", 2, empresa), 8);
    EXPECT_EQ(repo->proximoNumeroDps("2", 2, empresa), 51);
    EXPECT_EQ(repo->proximoNumeroDps("1", 1, empresa), 61);
    EXPECT_EQ(repo->proximoNumeroDps("3", 2, empresa), 1);
}

TEST_F(NotaRepoTest, ContagensPorServicoETomador) {
    const auto servico = inserirServico(empresa, "Consultoria");
    const auto outroTomador = inserirTomador(empresa, "98765432100", "Beta");
    inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = 1, .servicoId = servico});
    inserirNota({.empresaId = empresa, .tomadorId = outroTomador, .numeroDps = 2, .servicoId = servico});
    // In the other environment and without a service: it raises the customer's count to 2, so that
    // count spans environments, but leaves the service's count alone.
    inserirNota({.empresaId = empresa, .tomadorId = tomador, .numeroDps = 3, .ambiente = 1});
    EXPECT_EQ(repo->contarPorServico(servico), 2);
    EXPECT_EQ(repo->contarPorTomador(tomador), 2);
    EXPECT_EQ(repo->contarPorTomador(outroTomador), 1);
    EXPECT_EQ(repo->contarPorServico(999), 0);
}

// The insert succeeds before the throw, so a count of 0 shows it was rolled back, and the
// exception still reaches the caller. On success the action's return value is passed through, here
// the new id.
TEST_F(NotaRepoTest, TransactionDesfazTudoQuandoAAcaoFalha) {
    EXPECT_THROW(repo->transaction([&] {
        repo->inserir(
            NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000", "010101", 1));
        throw std::runtime_error("falhou");
    }),
                 std::runtime_error);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM notas"), 0);
    const auto id = repo->transaction([&] {
        return repo->inserir(
            NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000", "010101", 1));
    });
    EXPECT_TRUE(repo->obterPorId(id).has_value());
}

}  // namespace
}  // namespace quenora::teste
