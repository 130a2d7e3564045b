/*
 * Tests how companies are created, activated, edited, removed and observed, above all the rule
 * that one company is active as long as any exists. The repository gets a fixed clock, so rows can
 * be compared whole, timestamps included. Changes go through the repository, while idsAtivos and
 * contar query the tables directly to confirm what was stored. EmpresaComTodosOsDados adds rows in
 * the dependent tables to show that a removal takes them along, or changes nothing when it fails.
 */
#include "data/repositories/empresa_repo.h"

#include <gtest/gtest.h>

#include <vector>

#include "banco_teste.h"
#include "core/errors/app_exception.h"
#include "core/errors/cnpj_duplicado_exception.h"

namespace quenora::teste {
namespace {

// Used as the repository's clock, and also for the certificate dates in povoar.
const DataHora kAgoraFixo = horaLocal(2025, 6, 15, 10, 30);

class EmpresaRepoTest : public BancoTeste {
  protected:
    void SetUp() override {
        BancoTeste::SetUp();
        repo = std::make_unique<EmpresaRepo>(db, [] { return kAgoraFixo; });
    }

    // Goes through the repository, so validation and the activation rule apply. The inherited
    // inserirEmpresa skips both.
    Empresa criar(const std::string& cnpj, const std::string& nome) {
        return repo->criar(EmpresasCompanion::insert(cnpj, nome, "3550308", "contato@empresa.com.br"));
    }

    // Asks the table instead of calling obterAtiva, so that it can also reveal two active
    // companies or none.
    std::vector<std::int64_t> idsAtivos() {
        std::vector<std::int64_t> ids;
        for (const auto& linha : db->select("SELECT id FROM empresas WHERE ativa = 1 ORDER BY id")) {
            ids.push_back(linha.ler<std::int64_t>(0));
        }
        return ids;
    }

    std::unique_ptr<EmpresaRepo> repo;
};

TEST_F(EmpresaRepoTest, PrimeiraEmpresaFicaAtivaEAsSeguintesNaoMesmoPedindo) {
    const auto a = criar("11222333000181", "ACME LTDA");
    EXPECT_TRUE(a.ativa);
    EXPECT_EQ(a.ambienteAtivo, 2);
    EXPECT_EQ(a.serieDps, "1");

    auto dadosB = EmpresasCompanion::insert("22333444000181", "BETA SA", "3304557", "b@beta.com.br");
    // The request is ignored: creation itself decides the flag, and an active company already
    // exists.
    dadosB.ativa = true;
    const auto b = repo->criar(dadosB);
    EXPECT_FALSE(b.ativa);
    // What criar returns must equal the stored row, including columns that the companion left out.
    EXPECT_EQ(b, repo->obterPorId(b.id));
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{a.id});
    EXPECT_EQ(repo->obterAtiva(), repo->obterPorId(a.id));
}

TEST_F(EmpresaRepoTest, CnpjDuplicadoCarregaAEmpresaExistenteENadaGrava) {
    const auto existente = criar("11222333000181", "ACME LTDA");
    try {
        criar("11222333000181", "OUTRA LTDA");
        FAIL() << "esperava CnpjDuplicadoException";
    } catch (const CnpjDuplicadoException& erro) {
        // The exception carries the whole existing row, so a caller can show or open it without
        // another query.
        EXPECT_EQ(erro.existente(), existente);
        EXPECT_STREQ(erro.what(), "CNPJ já cadastrado para ACME LTDA (id 1).");
    }
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 1);
}

TEST_F(EmpresaRepoTest, CnpjDeTamanhoErradoFalhaAntesDeGravar) {
    // Thirteen digits, one short of a CNPJ.
    EXPECT_THROW(criar("1122233300018", "ACME LTDA"), ValidationException);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 0);
    // The failed attempt must not have used up the "first company becomes active" rule.
    EXPECT_TRUE(criar("11222333000181", "ACME LTDA").ativa);
}

TEST_F(EmpresaRepoTest, DefinirAtivaDeixaExatamenteAEscolhidaAtivaSemTocarUpdatedAt) {
    const auto a = criar("11222333000181", "ACME LTDA");
    const auto b = criar("22333444000181", "BETA SA");
    repo->definirAtiva(b.id);
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{b.id});
    // Switching the active company does not count as an edit, so the timestamp stays.
    EXPECT_EQ(repo->obterPorId(b.id)->updatedAt, b.updatedAt);
    // Choosing the company that is already active must be harmless and leave it active.
    repo->definirAtiva(b.id);
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{b.id});
    repo->definirAtiva(a.id);
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{a.id});
}

TEST_F(EmpresaRepoTest, DefinirAtivaComIdInexistenteNaoDeixaNenhumaAtiva) {
    const auto a = criar("11222333000181", "ACME LTDA");
    EXPECT_THROW(repo->definirAtiva(999), NotFoundException);
    // The previous company must remain active. Clearing the flags first and then finding no row
    // would leave none, unless that step is undone.
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{a.id});
}

TEST_F(EmpresaRepoTest, RemoverAAtivaQuandoRestam5E9Ativa5) {
    const char* cnpjs[] = {"11222333000181", "11222333000262", "11222333000343",
                           "11222333000424", "11222333000505", "11222333000696",
                           "11222333000777", "11222333000858", "11222333000939"};
    for (int i = 1; i <= 9; ++i) {
        criar(cnpjs[i - 1], "EMPRESA " + std::to_string(i));
    }
    // Leaves 5, 7 and 9. Company 1 was active, so the flag moves during these removals, and the
    // explicit choice of 7 afterwards gives the test a known start.
    for (int id : {1, 2, 3, 4, 6, 8}) {
        repo->remover(id);
    }
    repo->definirAtiva(7);

    repo->remover(7);
    // Of the two that remain, 5 takes over and not 9.
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{5});
    // Company 5 is active at this point, so the tenth one starts inactive.
    EXPECT_FALSE(criar("11222333009995", "EMPRESA 10").ativa);
    repo->remover(9);  // not the active one: nothing changes
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{5});
    repo->remover(5);
    repo->remover(10);
    // With the last company gone there is no active one, and that is an empty result, not an
    // error.
    EXPECT_EQ(repo->obterAtiva(), std::nullopt);
    EXPECT_TRUE(repo->listarTodas().empty());
    repo->remover(42);  // a missing company is no error
}

// Company A owns notes with events, exports with links, customers, services, certificate
// metadata and log entries; B owns the same and must keep everything.
class EmpresaComTodosOsDados : public EmpresaRepoTest {
  protected:
    // Ids that tests may need after povoar: the company, its first note and the note that replaces
    // it.
    struct Dados {
        std::int64_t empresa, nota, notaSubstituta;
    };

    // Creates ten rows that linhasDa counts for one company. Parents come before children, because
    // each later row needs the ids of earlier ones.
    Dados povoar(const std::string& cnpj, const std::string& nome) {
        const auto empresa = criar(cnpj, nome).id;
        const auto tomador = inserirTomador(empresa, "12345678901", "Cliente de " + nome);
        const auto servico = inserirServico(empresa, "Serviço de " + nome);
        const auto nota = inserirNota(
            {.empresaId = empresa, .tomadorId = tomador, .numeroDps = 1, .status = 4, .servicoId = servico});
        // Built by hand because NovaNota has no field for the original note. The link between two
        // notes of the same company means that a removal also has to cope with notes that refer to
        // each other.
        auto substituta = NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115011000",
                                                 "010101", 100000);
        substituta.numeroDps = 2;
        substituta.notaOriginalId = Nulavel<std::int64_t>(nota);
        const auto notaSubstituta = db->insert(db->notas(), substituta.valores());
        db->insert(db->notaEventos(), NotaEventosCompanion::insert(nota, 1).valores());
        const auto exportacao = db->insert(
            db->exportacoes(), ExportacoesCompanion::insert(empresa, 2, 1, 1, "/tmp/x.zip").valores());
        db->insert(db->exportacaoNotas(), ExportacaoNotasCompanion::insert(exportacao, nota).valores());
        // The last value includes the CNPJ, which makes it differ between the two companies.
        db->insert(db->certificadoMeta(),
                   CertificadoMetaCompanion::insert(empresa, "CN " + nome, kAgoraFixo, kAgoraFixo, "k" + cnpj)
                       .valores());
        auto log = LogEntriesCompanion::insert(3, "Substitui NFS-e #" + std::to_string(nota));
        // The entry is linked to the replacement note, while its text mentions the original one.
        log.notaId = Nulavel<std::int64_t>(notaSubstituta);
        db->insert(db->logEntries(), log.valores());
        return {empresa, nota, notaSubstituta};
    }

    // Adds up the company's rows in nine tables. The ?1 placeholder lets one bound value serve all
    // the subqueries. Events, export links and log entries are reached through a join with their
    // note or export.
    std::int64_t linhasDa(std::int64_t empresa) {
        return contar(
            "SELECT (SELECT COUNT(*) FROM notas WHERE empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM tomadores WHERE empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM servicos WHERE empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM exportacoes WHERE empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM certificado_meta WHERE empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM empresas WHERE id = ?1) + "
            "(SELECT COUNT(*) FROM nota_eventos e JOIN notas n ON n.id = e.nota_id WHERE n.empresa_id = ?1) "
            "+ "
            "(SELECT COUNT(*) FROM exportacao_notas l JOIN exportacoes x ON x.id = l.exportacao_id "
            " WHERE x.empresa_id = ?1) + "
            "(SELECT COUNT(*) FROM log_entries g JOIN notas n ON n.id = g.nota_id WHERE n.empresa_id = ?1)",
            {empresa});
    }
};

TEST_F(EmpresaComTodosOsDados, RemoverApagaTudoDaEmpresaEDeixaOLogSemNota) {
    const auto a = povoar("11222333000181", "ACME LTDA");
    const auto b = povoar("22333444000181", "BETA SA");
    // An entry tied to no note, hence to no company. It must outlive the removal.
    db->insert(db->logEntries(),
               LogEntriesCompanion::insert(5, "Ambiente alterado para Produção.").valores());
    // The ten are two notes and one each of customer, service, export, certificate, company,
    // event, export link and log entry.
    ASSERT_EQ(linhasDa(a.empresa), 10);
    ASSERT_EQ(linhasDa(b.empresa), 10);

    repo->remover(a.empresa);

    EXPECT_EQ(linhasDa(a.empresa), 0);
    EXPECT_EQ(linhasDa(b.empresa), 10);
    // linhasDa finds log entries through their note, so it could not see one left behind with a
    // null note. There were three entries: the one of A is deleted, and the free one and that of B
    // remain.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM log_entries WHERE nota_id IS NULL"), 1);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM log_entries"), 2);
    // A was created first and was active, so its removal hands the flag to B.
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{b.empresa});
}

TEST_F(EmpresaComTodosOsDados, FalhaNoMeioDaRemocaoDesfazTudo) {
    const auto a = povoar("11222333000181", "ACME LTDA");
    const auto b = criar("22333444000181", "BETA SA").id;
    // A note of B pointing at A's customer makes "DELETE FROM tomadores" fail its foreign key.
    const auto tomadorDeA = contar("SELECT id FROM tomadores WHERE empresa_id = ?", {a.empresa});
    inserirNota({.empresaId = b, .tomadorId = tomadorDeA});

    EXPECT_THROW(repo->remover(a.empresa), DatabaseException);
    // The ten rows are back, including any that were deleted before the failing step, so the
    // removal has to run as one transaction.
    EXPECT_EQ(linhasDa(a.empresa), 10);
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{a.empresa});
}

TEST_F(EmpresaRepoTest, AtualizarGravaOsValoresPresentesEUpdatedAtMasNaoAtiva) {
    const auto a = criar("11222333000181", "ACME LTDA");
    const auto b = criar("22333444000181", "BETA SA");
    EmpresasCompanion dados;
    dados.razaoSocial = "BETA SERVICOS SA";
    dados.inscricaoMunicipal = Nulavel<std::string>("12345");
    // An edit must not switch the active company. That is left to definirAtiva, which also clears
    // the flag on the others.
    dados.ativa = true;
    const auto atualizada = repo->atualizar(b.id, dados);

    Empresa esperada = b;
    esperada.razaoSocial = "BETA SERVICOS SA";
    esperada.inscricaoMunicipal = "12345";
    // Editing stamps the row with the repository's clock, in contrast to definirAtiva, which
    // leaves the timestamp alone.
    esperada.updatedAt = kAgoraFixo;
    EXPECT_EQ(atualizada, esperada);
    EXPECT_EQ(idsAtivos(), std::vector<std::int64_t>{a.id});
}

// The regime de apuração of an ME/EPP is written, read back, changed and cleared like any
// nullable column; a code outside the layout's list never reaches the file.
TEST_F(EmpresaRepoTest, RegimeDeApuracaoDoSimplesGravaLeETrocaENadaForaDaLista) {
    auto dados = EmpresasCompanion::insert("11222333000181", "ACME LTDA", "3550308", "a@acme.com.br");
    dados.opcaoSimplesNacional = 3;
    // The field can be absent, null or a value. Wrapping the 2 in Nulavel makes it present with a
    // value.
    dados.regimeApuracaoSimplesNacional = Nulavel<int>(2);
    const auto criada = repo->criar(dados);
    EXPECT_EQ(criada.regimeApuracaoSimplesNacional, 2);
    EXPECT_EQ(repo->obterAtiva()->regimeApuracaoSimplesNacional, 2);

    EmpresasCompanion troca;
    troca.regimeApuracaoSimplesNacional = Nulavel<int>(3);
    EXPECT_EQ(repo->atualizar(criada.id, troca).regimeApuracaoSimplesNacional, 3);
    // Absent from the companion: left alone.
    EmpresasCompanion outra;
    outra.email = "fiscal@acme.com.br";
    EXPECT_EQ(repo->atualizar(criada.id, outra).regimeApuracaoSimplesNacional, 3);
    EmpresasCompanion limpa;
    limpa.opcaoSimplesNacional = 1;
    // An emplace() without arguments makes the field present but null, which clears the column.
    // Leaving it absent would keep the stored 3.
    limpa.regimeApuracaoSimplesNacional.emplace();
    EXPECT_EQ(repo->atualizar(criada.id, limpa).regimeApuracaoSimplesNacional, std::nullopt);

    EmpresasCompanion invalida;
    invalida.regimeApuracaoSimplesNacional = Nulavel<int>(4);
    EXPECT_THROW(repo->atualizar(criada.id, invalida), ValidationException);
    // The rejected 4 must not reach the row, which still holds the null from the previous step.
    EXPECT_EQ(repo->obterPorId(criada.id)->regimeApuracaoSimplesNacional, std::nullopt);
}

TEST_F(EmpresaRepoTest, AtualizarAmbienteEImExigidaMudamSoAAtiva) {
    const auto a = criar("11222333000181", "ACME LTDA");
    const auto b = criar("22333444000181", "BETA SA");
    repo->atualizarAmbiente(1);
    repo->atualizarImExigida(true);
    const auto ativa = repo->obterPorId(a.id).value();
    EXPECT_EQ(ativa.ambienteAtivo, 1);
    EXPECT_EQ(ativa.imExigidaMunicipio, std::optional<bool>(true));
    EXPECT_EQ(ativa.updatedAt, kAgoraFixo);
    // The inactive company is compared whole, so a write without the active filter would show up
    // here.
    EXPECT_EQ(repo->obterPorId(b.id), b);

    // Null is a valid third state next to true and false, and must be able to overwrite a known
    // answer.
    repo->atualizarImExigida(std::nullopt);
    EXPECT_EQ(repo->obterPorId(a.id)->imExigidaMunicipio, std::nullopt);
}

TEST_F(EmpresaRepoTest, SemEmpresaAtivaAsAtualizacoesDaAtivaFalham) {
    // No company is created in this test, so both calls find nothing to update. They must report
    // that instead of quietly changing zero rows.
    const std::vector<std::pair<std::function<void()>, std::string>> casos = {
        {[&] { repo->atualizarAmbiente(1); }, "Nenhuma empresa ativa para atualizar ambiente."},
        {[&] { repo->atualizarImExigida(false); }, "Nenhuma empresa ativa para atualizar IM."},
    };
    for (const auto& [acao, mensagem] : casos) {
        try {
            acao();
            ADD_FAILURE() << "esperava erro: " << mensagem;
        } catch (const BusinessException& erro) {
            EXPECT_EQ(erro.message(), mensagem);
            // These errors carry no code, unlike the NotFoundException of the catalogues.
            EXPECT_EQ(erro.code(), std::nullopt);
        }
    }
}

TEST_F(EmpresaRepoTest, ObservarAtivaEmiteExatamenteOsNovosValores) {
    std::vector<std::optional<Empresa>> emitidos;
    // The callback also runs on registration with the current value, which is why the first
    // expected entry is empty. The returned object has to be kept, as it is used to cancel later.
    auto observacao = repo->observarAtiva([&](const std::optional<Empresa>& e) { emitidos.push_back(e); });
    std::vector<std::vector<std::string>> listas;
    auto observacaoTodas = repo->observarTodas([&](const std::vector<Empresa>& todas) {
        std::vector<std::string> nomes;
        for (const auto& e : todas) {
            nomes.push_back(e.razaoSocial);
        }
        listas.push_back(nomes);
    });

    const auto a = criar("11222333000181", "ZETA LTDA");
    const auto b = criar("22333444000181", "ALFA SA");  // the active one stays: no emission
    repo->definirAtiva(b.id);
    // Read again after the activation, because the copy returned by criar still has the flag off
    // and would not match the emitted row.
    const auto bAtiva = repo->obterPorId(b.id);
    repo->remover(b.id);
    const auto aDeNovo = repo->obterPorId(a.id);
    repo->remover(a.id);

    // Losing the flag and getting it back leaves the row as it was, timestamp included.
    EXPECT_EQ(aDeNovo, a);
    // Five values for six steps counting the registration, since creating the second company does
    // not change the active one.
    const std::vector<std::optional<Empresa>> esperados = {std::nullopt, a, bAtiva, aDeNovo, std::nullopt};
    EXPECT_EQ(emitidos, esperados);
    // The pair of names appears twice because moving the active flag changes the rows, although
    // their names and order stay the same.
    const std::vector<std::vector<std::string>> listasEsperadas = {
        {}, {"ZETA LTDA"}, {"ALFA SA", "ZETA LTDA"}, {"ALFA SA", "ZETA LTDA"}, {"ZETA LTDA"}, {}};
    EXPECT_EQ(listas, listasEsperadas);

    observacao.cancelar();
    // With no companies left this one becomes active, which would have been emitted without the
    // cancellation. The other observer is still registered, but its list was compared above.
    criar("33444555000181", "GAMA ME");
    EXPECT_EQ(emitidos.size(), esperados.size());
}

}  // namespace
}  // namespace quenora::teste
