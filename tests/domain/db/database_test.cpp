/*
 * Exercises the SQLite layer on real files inside the test's documents folder. The fixture gives
 * each test an AppDatabase that opens the file at its first use, plus helpers that insert a
 * company, read a count and list the companies. The tests go from schema and defaults through
 * checks, constraints, transactions, watches and threads to durability and files that must be
 * refused. Those that need the connection closed reset db first, and the durability test also runs
 * the sqlite3 tool and forks a process.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "core/errors/app_exception.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/migracao.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

class DatabaseTest : public teste::TesteComDocumentos {
  protected:
    void SetUp() override {
        // The base fixture runs first, because the default path is asked for on the next line and
        // the tests expect it under documentos().
        TesteComDocumentos::SetUp();
        db = std::make_unique<AppDatabase>(AppDatabase::arquivoPadrao());
    }

    // Resetting this pointer closes the connection; the durability test then assigns a new one to
    // reopen the file.
    std::unique_ptr<AppDatabase> db;

    // Inserts through the companion, so the length checks apply, and returns the id of the new
    // row.
    std::int64_t criarEmpresa(const std::string& cnpj, const std::string& razao = "ACME LTDA") {
        return db->insert(db->empresas(),
                          EmpresasCompanion::insert(cnpj, razao, "3550308", "a@b.com").valores());
    }

    int contar(const std::string& sql) { return db->selectUm(sql)->ler<int>(0); }

    std::vector<Empresa> empresas() {
        std::vector<Empresa> lista;
        // The column list and lerEmpresa come from the same definitions and must stay in step.
        // Ordering by id gives insertion order, which the transaction test relies on.
        for (const auto& linha :
             db->select("SELECT " + db->empresas().colunasSelect() + " FROM empresas ORDER BY id")) {
            lista.push_back(lerEmpresa(linha));
        }
        return lista;
    }
};

TEST_F(DatabaseTest, FreshFileHasCurrentSchema) {
    EXPECT_FALSE(std::filesystem::exists(documentos() / "quenora.sqlite"));  // opened lazily
    db->abrir();
    EXPECT_TRUE(std::filesystem::exists(documentos() / "quenora.sqlite"));
    EXPECT_EQ(contar("PRAGMA user_version"), Migracao::kVersaoAtual);
    // The counts are exact, so a table or index added to the schema must be counted here as well.
    // The filter leaves out SQLite's internal tables.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
              14);
    // Indexes that SQLite creates by itself for UNIQUE and PRIMARY KEY have a null sql, so only
    // the declared ones are counted.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 21);
    // SQLite keeps this setting per connection and normally starts with it off, so reading 1 shows
    // that opening the database turned it on.
    EXPECT_EQ(contar("PRAGMA foreign_keys"), 1);
    // The stored DDL is the textual form of the definitions.
    const auto sql =
        db->selectUm("SELECT sql FROM sqlite_master WHERE name = 'empresas'")->ler<std::string>(0);
    EXPECT_NE(sql.find("\"ativa\" INTEGER NOT NULL DEFAULT 0 CHECK (\"ativa\" IN (0, 1))"),
              std::string::npos);
    EXPECT_NE(
        sql.find(
            "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"),
        std::string::npos);
}

TEST_F(DatabaseTest, DefaultsApplyAndRowsReadBack) {
    const auto id = criarEmpresa("11222333000181");
    const auto e = empresas().at(0);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.ambienteAtivo, 2);
    EXPECT_EQ(e.serieDps, "1");
    EXPECT_EQ(e.opcaoSimplesNacional, 0);
    EXPECT_FALSE(e.ativa);
    EXPECT_FALSE(e.imExigidaMunicipio.has_value());
    const auto agora = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The column holds whole seconds, hence the floor above; five seconds leave room for a slow
    // run.
    EXPECT_LE(std::chrono::abs(e.createdAt - agora), std::chrono::seconds(5));

    // present(none) writes NULL; absent leaves the column alone.
    EmpresasCompanion mudanca;
    mudanca.imExigidaMunicipio = Nulavel<bool>(true);
    mudanca.telefone = Nulavel<std::string>("11999990000");
    db->update(db->empresas(), mudanca.valores(), "id = ?", {id});
    // Clears both fields back to absent, so the second update touches telefone alone and
    // imExigidaMunicipio must still read true afterwards.
    mudanca = {};
    // Without an argument, Nulavel is a present null: the column is written as NULL rather than
    // skipped.
    mudanca.telefone = Nulavel<std::string>();
    db->update(db->empresas(), mudanca.valores(), "id = ?", {id});
    const auto depois = empresas().at(0);
    EXPECT_EQ(depois.imExigidaMunicipio, std::optional<bool>(true));
    EXPECT_FALSE(depois.telefone.has_value());
}

TEST_F(DatabaseTest, LengthChecksFailBeforeSqliteNamingTheField) {
    struct Caso {
        std::string cnpj, razao;
        std::string campo;
    };
    const std::vector<Caso> casos = {
        {"1122233300018", "ACME", "cnpj"},      // 13 characters
        {"112223330001812", "ACME", "cnpj"},    // 15 characters
        {"11222333000181", "", "razaoSocial"},  // empty
        {"11222333000181", std::string(151, 'a'), "razaoSocial"},
    };
    for (const auto& caso : casos) {
        try {
            criarEmpresa(caso.cnpj, caso.razao);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << caso.campo << " aceito";
        } catch (const ValidationException& erro) {
            EXPECT_EQ(erro.field(), caso.campo);
            EXPECT_NE(erro.message().find(caso.campo), std::string::npos);
        }
    }
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 0);
    // Characters, not bytes: 150 accented letters fit.
    std::string razao;
    // "é" takes two bytes in UTF-8, so this name has 150 characters in 300 bytes. The limit must
    // count characters, since 151 letters were refused above.
    for (int i = 0; i < 150; ++i) {
        razao += "é";
    }
    EXPECT_NO_THROW(criarEmpresa("11222333000181", razao));
}

TEST_F(DatabaseTest, ConstraintViolationsAreDatabaseExceptions) {
    criarEmpresa("11222333000181");
    try {
        criarEmpresa("11222333000181", "OUTRA");
        FAIL() << "CNPJ duplicado aceito";
    } catch (const DatabaseException& erro) {
        EXPECT_TRUE(erro.violouRestricao());
        // The extended result code tells a duplicate from a missing parent row, which share the
        // general constraint code.
        EXPECT_EQ(erro.codigoSqlite(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_NE(erro.message().find("empresas.cnpj"), std::string::npos);
    }
    // Foreign keys are enforced on every open.
    try {
        // No company or customer has id 999, so the insert passes the length checks and fails on
        // the foreign key.
        db->insert(db->notas(), NotasCompanion::insert(999, 2, "2025-03", 999, "x", "1", "1", 100).valores());
        FAIL() << "nota sem empresa aceita";
    } catch (const DatabaseException& erro) {
        EXPECT_EQ(erro.codigoSqlite(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
}

TEST_F(DatabaseTest, NoteInsertStoresStatusZeroAndDateTimesTruncate) {
    const auto empresa = criarEmpresa("11222333000181");
    const auto tomador =
        db->insert(db->tomadores(), TomadoresCompanion::insert(empresa, "52998224725", 1, "Cliente", "Rua A",
                                                               "1", "Centro", "3550308", "01001000", "SP")
                                        .valores());
    // Neither the status nor the DPS number is set here, so the 0 and the 1 expected below are
    // defaults.
    auto nota =
        NotasCompanion::insert(empresa, 2, "2025-03", tomador, "Consultoria", "115021000", "010101", 12345);
    const auto id = db->insert(db->notas(), nota.valores());
    // A date-time written with fractions of a second (as another program might) reads back whole.
    db->execute("UPDATE notas SET emitida_em = 1741359600.75 WHERE id = ?", {id});
    const auto lida =
        lerNota(*db->selectUm("SELECT " + db->notas().colunasSelect() + " FROM notas WHERE id = ?", {id}));
    // The streamed view reads the same values straight from the statement.
    std::vector<Nota> vistas;
    db->selectCada("SELECT " + db->notas().colunasSelect() + " FROM notas WHERE id = ?", {id},
                   [&](const LinhaDb& linha) { vistas.push_back(lerNota(linha)); });
    ASSERT_EQ(vistas.size(), 1u);
    EXPECT_EQ(vistas[0], lida);
    EXPECT_EQ(lida.status, 0);
    // The stored 1741359600.75 loses its fraction and is not rounded up.
    EXPECT_EQ(lida.emitidaEm, DataHora(std::chrono::seconds(1741359600)));
    EXPECT_EQ(lida.numeroDps, 1);
    EXPECT_EQ(lida.valorCentavos, 12345);
}

TEST_F(DatabaseTest, TransactionsRollBackWholeAndJoinWhenNested) {
    // The last insert repeats the first CNPJ and throws. The inner transaction had already
    // finished, yet its row must go too: finishing an inner call commits nothing on its own.
    EXPECT_THROW(db->transaction([&] {
        criarEmpresa("11222333000181");
        db->transaction([&] { criarEmpresa("11444777000161", "B"); });
        criarEmpresa("11222333000181", "DUPLICADA");
    }),
                 DatabaseException);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 0);

    // transaction() hands back what the lambda returns, here the id of the first company.
    const auto id = db->transaction([&] {
        const auto a = criarEmpresa("11222333000181");
        db->transaction([&] { criarEmpresa("11444777000161", "B"); });
        return a;
    });
    EXPECT_GT(id, 0);
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 2);

    // A nested call that fails undoes only its own writes; the outer one goes on and commits.
    db->transaction([&] {
        criarEmpresa("11555666000101", "C");
        // The exception is caught inside the outer lambda, so the outer transaction never sees it
        // and can commit. D had been inserted before the duplicate failed, so its absence from the
        // final list shows that the inner writes were undone.
        EXPECT_THROW(db->transaction([&] {
            criarEmpresa("11666777000102", "D");
            criarEmpresa("11222333000181", "DUPLICADA");
        }),
                     DatabaseException);
        criarEmpresa("11777888000103", "E");
    });
    std::vector<std::string> razoes;
    for (const auto& e : empresas()) {
        razoes.push_back(e.razaoSocial);
    }
    EXPECT_EQ(razoes, (std::vector<std::string>{"ACME LTDA", "B", "C", "E"}));
}

TEST_F(DatabaseTest, WatchEmitsOnlyRealChanges) {
    // Declared before the watch, whose callback holds a reference to it, so that it is destroyed
    // after the watch.
    std::vector<std::vector<std::string>> emitidos;
    // The query runs again after a write to a listed table, and the callback is called only if the
    // result differs from the last one. Delivery happens before the write returns, which is why
    // the sizes can be checked straight after each insert.
    auto observacao = db->watch<std::vector<std::string>>(
        {"empresas"},
        [&] {
            std::vector<std::string> nomes;
            for (const auto& l : db->select("SELECT razao_social FROM empresas ORDER BY razao_social")) {
                nomes.push_back(l.ler<std::string>(0));
            }
            return nomes;
        },
        [&](const std::vector<std::string>& nomes) { emitidos.push_back(nomes); });
    ASSERT_EQ(emitidos.size(), 1u);  // at once
    EXPECT_TRUE(emitidos[0].empty());

    const auto id = criarEmpresa("11222333000181", "ALFA");
    ASSERT_EQ(emitidos.size(), 2u);
    EXPECT_EQ(emitidos[1], std::vector<std::string>{"ALFA"});

    // A write that leaves the result equal tells nobody.
    EmpresasCompanion email;
    email.email = std::string("novo@b.com");
    db->update(db->empresas(), email.valores(), "id = ?", {id});
    EXPECT_EQ(emitidos.size(), 2u);

    // Raw statements do not wake watches; writes to other tables neither.
    db->execute("UPDATE empresas SET razao_social = 'BETA'");
    db->insert(db->logEntries(), LogEntriesCompanion::insert(5, "x").valores());
    EXPECT_EQ(emitidos.size(), 2u);

    // Inside a transaction the watch runs once, at the commit; a rollback runs nothing.
    db->transaction([&] {
        criarEmpresa("11444777000161", "GAMA");
        criarEmpresa("45723174000110", "DELTA");
        EXPECT_EQ(emitidos.size(), 2u);
    });
    ASSERT_EQ(emitidos.size(), 3u);
    // BETA comes from the earlier raw update: the query reads the whole table again, so it picks
    // up changes that had woken nobody.
    EXPECT_EQ(emitidos[2], (std::vector<std::string>{"BETA", "DELTA", "GAMA"}));
    EXPECT_THROW(db->transaction([&] {
        criarEmpresa("11222333000262", "EPSILON");
        // The rollback lets the original exception through with its own type.
        throw std::runtime_error("desfaz");
    }),
                 std::runtime_error);
    EXPECT_EQ(emitidos.size(), 3u);

    observacao.cancelar();
    // Removing GAMA would have changed the result, so the unchanged count shows that the cancelled
    // watch no longer runs.
    db->remove(db->empresas(), "razao_social = ?", {"GAMA"});
    EXPECT_EQ(emitidos.size(), 3u);
}

TEST_F(DatabaseTest, ConcurrentWritersAreSerialised) {
    criarEmpresa("11222333000181");
    const auto empresa = empresas().at(0).id;
    const auto tomador = db->insert(
        db->tomadores(),
        TomadoresCompanion::insert(empresa, "52998224725", 1, "C", "R", "1", "B", "3550308", "01001000", "SP")
            .valores());
    // Each thread reads the next number and inserts it in one transaction: no duplicates.
    std::vector<std::thread> threads;
    // Four threads of 25 inserts make the 100 distinct numbers expected at the end. If two
    // transactions read the same maximum, both would use the same number and the distinct count
    // would fall short.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                db->transaction([&] {
                    // On an empty table MAX is null and COALESCE makes it 0, so numbering starts
                    // at 1.
                    const auto proximo = db->selectUm("SELECT COALESCE(MAX(numero_dps), 0) + 1 FROM notas")
                                             ->ler<std::int64_t>(0);
                    auto nota = NotasCompanion::insert(empresa, 2, "2025-03", tomador, "x", "1", "1", 1);
                    nota.numeroDps = proximo;
                    db->insert(db->notas(), nota.valores());
                });
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(contar("SELECT COUNT(DISTINCT numero_dps) FROM notas"), 100);
}

// Commits go to a write-ahead log synced at every commit: another process (the sqlite3 tool)
// sees a committed row while the connection is open; closing folds the log back into the
// one file; a process that dies without closing loses nothing committed.
TEST_F(DatabaseTest, CommitsAreDurableInTheLogAndCloseLeavesOneFile) {
    const auto arquivo = documentos() / "quenora.sqlite";
    // Runs the query in a separate process. EXPECT is used because ASSERT returns without a value,
    // which a lambda returning a string cannot do.
    const auto consultar = [&](const std::string& sql) {
        const auto r = teste::executar("sqlite3 " + teste::aspas(arquivo.string()) + " " + teste::aspas(sql));
        EXPECT_EQ(r.codigo, 0) << r.erro;
        return r.saida;
    };
    criarEmpresa("11222333000181");
    EXPECT_EQ(contar("PRAGMA synchronous"), 2);  // FULL: the log is synced at each commit
    EXPECT_TRUE(std::filesystem::exists(documentos() / "quenora.sqlite-wal"));
    EXPECT_EQ(consultar("PRAGMA journal_mode; SELECT cnpj FROM empresas;"), "wal\n11222333000181\n");

    // When the last connection closes, SQLite also deletes its side files, so the folder listing
    // must show the database alone.
    db.reset();
    std::vector<std::string> arquivos;
    for (const auto& entrada : std::filesystem::directory_iterator(documentos())) {
        arquivos.push_back(entrada.path().filename().string());
    }
    EXPECT_EQ(arquivos, std::vector<std::string>{"quenora.sqlite"});
    EXPECT_EQ(consultar("SELECT cnpj FROM empresas;"), "11222333000181\n");

    // The fork comes after db is closed because an SQLite connection must not be carried into a
    // child process. The child has to end at its _exit, or it would go on to run the rest of the
    // test as well.
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        AppDatabase outro(arquivo);
        outro.insert(outro.empresas(),
                     EmpresasCompanion::insert("11444777000161", "B", "3550308", "b@b.com").valores());
        ::_exit(0);  // no destructor, no checkpoint: as if the process died
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
    // A zero exit status shows that the insert returned before the child ended.
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    db = std::make_unique<AppDatabase>(arquivo);
    // Opening the file recovers the log the child left behind: one row from the parent plus one
    // from the child.
    EXPECT_EQ(contar("SELECT COUNT(*) FROM empresas"), 2);
}

TEST_F(DatabaseTest, FileThatCannotBeOpenedFailsEveryQuery) {
    std::filesystem::create_directories(documentos() / "bloqueado");
    // The constructor does not throw, since the file is opened at the first query.
    AppDatabase ruim(documentos() / "bloqueado");  // a folder, not a file
    EXPECT_THROW(ruim.select("SELECT 1"), DatabaseException);
    // Repeated on purpose: after a failed open, the next query must fail again instead of running
    // on a half-open connection.
    EXPECT_THROW(ruim.select("SELECT 1"), DatabaseException);
}

// Files the application cannot use are refused with a sentence about the file (SQLite's own text
// only in the log), and a file of a newer schema is left byte for byte as it was.
TEST_F(DatabaseTest, UnusableFilesAreRefusedInPortugueseAndLeftUntouched) {
    db.reset();
    const auto maisNovo = documentos() / "mais_novo.sqlite";
    {
        // Written with plain SQLite calls so that no migration runs on it; a user_version one
        // above the current marks it as newer.
        sqlite3* bruto = nullptr;
        ASSERT_EQ(sqlite3_open(maisNovo.c_str(), &bruto), SQLITE_OK);
        const std::string sql =
            "CREATE TABLE futura (x); PRAGMA user_version = " + std::to_string(Migracao::kVersaoAtual + 1) +
            ";";
        EXPECT_EQ(sqlite3_exec(bruto, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(bruto);
    }
    const auto lixo = documentos() / "lixo.sqlite";
    // A block of plain letters has no SQLite header, so it cannot be read as a database.
    teste::gravarArquivo(lixo, std::string(4096, 'x'));

    struct Caso {
        std::filesystem::path arquivo;
        std::string mensagem;
    };
    const std::vector<Caso> casos = {
        {maisNovo, std::string(Migracao::kMensagemVersaoMaisNova)},
        {lixo, "Não foi possível abrir o banco de dados " + lixo.string() +
                   ": o arquivo não é um banco do Quenora ou está danificado."},
    };
    for (const auto& caso : casos) {
        // The bytes are read before anything opens the file and compared after both attempts, so
        // that a write made by either one would show.
        const std::string antes = teste::lerArquivo(caso.arquivo);
        AppDatabase banco(caso.arquivo);
        for (int tentativa = 0; tentativa < 2; ++tentativa) {
            try {
                banco.select("SELECT 1");
                ADD_FAILURE() << caso.arquivo;
            } catch (const DatabaseException& erro) {
                EXPECT_EQ(erro.message(), caso.mensagem);
            }
        }
        EXPECT_EQ(teste::lerArquivo(caso.arquivo), antes) << caso.arquivo;
    }
    // A log file here would mean that the newer database had been switched to write-ahead logging
    // before it was refused.
    EXPECT_FALSE(std::filesystem::exists(documentos() / "mais_novo.sqlite-wal"));
}

}  // namespace
}  // namespace quenora
