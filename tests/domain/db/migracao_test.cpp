/*
 * Checks that database files left by older schema versions open under the current one with their
 * rows intact. Old files are made in two ways: the oldest versions are built from handwritten SQL,
 * and the later ones are made by creating a current file, undoing one change with the sqlite3 tool
 * and setting user_version back. Opening the file through AppDatabase then runs the upgrade, and
 * the tests read the schema, the rows and the query plans through that same connection. The
 * version number has to be written before AppDatabase opens the file, since it tells the upgrade
 * where to start. The last two tests run the command line program instead and check its output and
 * exit code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/errors/app_exception.h"
#include "data/db/companions.h"
#include "data/db/database.h"
#include "data/db/migracao.h"
#include "support/ambiente_teste.h"

namespace quenora {
namespace {

// Older schemas, written by hand as the application created them at each version.
const char* kAgora = "DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// Columns are added by version threshold, so the parameters used below give three shapes: version
// 2 gets none of the optional columns, version 5 gets serie_dps, and version 9 gets all three. The
// rows inserted later name none of these columns, so the same INSERT fits each shape.
std::string empresasAntiga(int versao) {
    // The text ends in a comma because created_at and updated_at are appended in every version. An
    // optional column therefore has to end in a comma too, or the statement will not parse.
    std::string sql =
        "CREATE TABLE empresas (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"cnpj\" TEXT NOT NULL, "
        "\"razao_social\" TEXT NOT NULL, \"codigo_municipio_ibge\" TEXT NOT NULL, "
        "\"opcao_simples_nacional\" INTEGER NOT NULL DEFAULT 0, \"regime_especial_tributacao\" INTEGER NULL, "
        "\"email\" TEXT NOT NULL, \"telefone\" TEXT NULL, \"ambiente_ativo\" INTEGER NOT NULL DEFAULT 2, ";
    if (versao >= 3) {
        sql += "\"serie_dps\" TEXT NOT NULL DEFAULT '1', ";
    }
    if (versao >= 8) {
        sql += "\"inscricao_municipal\" TEXT NULL, ";
    }
    if (versao >= 9) {
        sql += "\"im_exigida_municipio\" INTEGER NULL CHECK (\"im_exigida_municipio\" IN (0, 1)), ";
    }
    return sql + "\"created_at\" INTEGER NOT NULL " + kAgora + ", \"updated_at\" INTEGER NOT NULL " + kAgora +
           ");";
}

// Tables of versions before 10: no empresa_id anywhere, notes without the place of service and ISS columns.
std::string demaisTabelasAntigas() {
    // The first literal is wrapped in std::string because a literal and the kAgora pointer cannot
    // be joined with +. From there on each + appends to a string, while neighbouring literals are
    // merged by the compiler.
    return std::string(
               "CREATE TABLE certificado_meta (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
               "\"subject_cn\" TEXT NOT NULL, \"valido_de\" INTEGER NOT NULL, \"valido_ate\" INTEGER NOT "
               "NULL, "
               "\"importado_em\" INTEGER NOT NULL ") +
           kAgora +
           ", \"storage_key\" TEXT NOT NULL);"
           "CREATE TABLE tomadores (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"documento\" TEXT "
           "NOT NULL, "
           "\"tipo_documento\" INTEGER NOT NULL, \"nome_razao_social\" TEXT NOT NULL, \"logradouro\" TEXT "
           "NOT NULL, "
           "\"numero\" TEXT NOT NULL, \"complemento\" TEXT NULL, \"bairro\" TEXT NOT NULL, "
           "\"codigo_municipio_ibge\" TEXT NOT NULL, \"cep\" TEXT NOT NULL, \"uf\" TEXT NOT NULL, \"email\" "
           "TEXT NULL, "
           "\"ativo\" INTEGER NOT NULL DEFAULT 1 CHECK (\"ativo\" IN (0, 1)), \"created_at\" INTEGER NOT "
           "NULL " +
           kAgora + ", \"updated_at\" INTEGER NOT NULL " + kAgora +
           ");"
           "CREATE TABLE servicos (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"descricao\" TEXT NOT "
           "NULL, "
           "\"codigo_nbs\" TEXT NOT NULL, \"codigo_tributacao_nacional_iss\" TEXT NOT NULL, "
           "\"valor_padrao_centavos\" INTEGER NOT NULL DEFAULT 0, "
           "\"ativo\" INTEGER NOT NULL DEFAULT 1 CHECK (\"ativo\" IN (0, 1)), \"created_at\" INTEGER NOT "
           "NULL " +
           kAgora + ", \"updated_at\" INTEGER NOT NULL " + kAgora +
           ");"
           "CREATE TABLE notas (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"ambiente\" INTEGER NOT "
           "NULL, "
           "\"status\" INTEGER NOT NULL DEFAULT 0, \"chave_acesso\" TEXT NULL, \"id_dps\" TEXT NULL, "
           "\"serie_dps\" TEXT NOT NULL DEFAULT '1', \"numero_dps\" INTEGER NOT NULL DEFAULT 1, "
           "\"competencia\" TEXT NOT NULL, \"tomador_id\" INTEGER NOT NULL REFERENCES tomadores (id), "
           "\"servico_id\" INTEGER NULL REFERENCES servicos (id), \"descricao_servico\" TEXT NOT NULL, "
           "\"codigo_nbs\" TEXT NOT NULL, \"codigo_trib_iss\" TEXT NOT NULL, \"valor_centavos\" INTEGER NOT "
           "NULL, "
           "\"observacoes\" TEXT NULL, \"nota_original_id\" INTEGER NULL REFERENCES notas (id), "
           "\"xml_dps_path\" TEXT NULL, \"xml_nfse_path\" TEXT NULL, \"danfse_pdf_path\" TEXT NULL, "
           "\"motivo_rejeicao_codigo\" TEXT NULL, \"motivo_rejeicao_msg\" TEXT NULL, \"emitida_em\" INTEGER "
           "NULL, "
           "\"created_at\" INTEGER NOT NULL " +
           kAgora + ", \"updated_at\" INTEGER NOT NULL " + kAgora +
           ");"
           "CREATE TABLE nota_eventos (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
           "\"nota_id\" INTEGER NOT NULL REFERENCES notas (id), \"tipo\" INTEGER NOT NULL, "
           "\"status\" INTEGER NOT NULL DEFAULT 1, \"justificativa\" TEXT NULL, \"codigo_resposta\" TEXT "
           "NULL, "
           "\"mensagem_resposta\" TEXT NULL, \"xml_evento_path\" TEXT NULL, \"created_at\" INTEGER NOT "
           "NULL " +
           kAgora +
           ");"
           "CREATE TABLE exportacoes (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
           "\"ambiente\" INTEGER NOT NULL, \"tipo_filtro\" INTEGER NOT NULL, \"competencia\" TEXT NULL, "
           "\"data_inicio\" INTEGER NULL, \"data_fim\" INTEGER NULL, \"quantidade_notas\" INTEGER NOT NULL, "
           "\"arquivo_zip_path\" TEXT NOT NULL, \"exportada_em\" INTEGER NOT NULL " +
           kAgora +
           ");"
           "CREATE TABLE exportacao_notas (\"exportacao_id\" INTEGER NOT NULL REFERENCES exportacoes (id), "
           "\"nota_id\" INTEGER NOT NULL REFERENCES notas (id), PRIMARY KEY (\"exportacao_id\", "
           "\"nota_id\"));"
           "CREATE TABLE log_entries (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"acao\" INTEGER "
           "NOT NULL, "
           "\"nota_id\" INTEGER NULL REFERENCES notas (id), \"detalhe\" TEXT NOT NULL, "
           "\"ocorrida_em\" INTEGER NOT NULL " +
           kAgora + ");";
}

// Version 2 gets the seven base indexes; versions 5 and 9 get thirteen, with the numbering index
// and the five lookup indexes added. The document index covers documento alone here, while the
// upgraded one is expected to have two columns.
std::string indicesAntigos(int versao) {
    std::string sql =
        "CREATE UNIQUE INDEX idx_empresas_cnpj ON empresas (cnpj);"
        "CREATE INDEX idx_notas_ambiente_competencia ON notas (ambiente, competencia);"
        "CREATE INDEX idx_notas_ambiente_status ON notas (ambiente, status);"
        "CREATE UNIQUE INDEX idx_notas_chave_acesso ON notas (chave_acesso) WHERE chave_acesso IS NOT NULL;"
        "CREATE UNIQUE INDEX idx_tomadores_documento ON tomadores (documento);"
        "CREATE INDEX idx_nota_eventos_nota_id ON nota_eventos (nota_id);"
        "CREATE INDEX idx_exportacao_notas_exportacao_id ON exportacao_notas (exportacao_id);";
    // The script creates indexes before it inserts rows, so from version 4 on this index would
    // reject a repeated environment, series and number. The same threshold in linhasAntigas
    // decides whether the repeated note is inserted, and the two must change together.
    if (versao >= 4) {
        sql += "CREATE UNIQUE INDEX idx_notas_numeracao ON notas (ambiente, serie_dps, numero_dps);";
    }
    if (versao >= 5) {
        sql +=
            "CREATE INDEX idx_notas_tomador_id ON notas (tomador_id);"
            "CREATE INDEX idx_notas_servico_id ON notas (servico_id) WHERE servico_id IS NOT NULL;"
            "CREATE INDEX idx_notas_nota_original_id ON notas (nota_original_id) WHERE nota_original_id IS "
            "NOT NULL;"
            "CREATE INDEX idx_tomadores_ativo ON tomadores (ativo);"
            "CREATE INDEX idx_servicos_ativo ON servicos (ativo);";
    }
    return sql;
}

// Rows of a single-company installation. Version 2 had no unique numbering, so it carries
// two notes with the same environment, series and number (ids 10 and 12).
std::string linhasAntigas(int versao) {
    // Company 4 is inserted before company 2, so a test that expects the smallest id to win cannot
    // pass through insertion order. Notes 10 and 13 are both number 1 of series '1' but differ in
    // ambiente (2 and 1), so they do not collide even under the unique numbering index.
    std::string sql =
        "INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email, telefone, "
        "ambiente_ativo, opcao_simples_nacional) "
        "VALUES (4, '11444777000161', 'SEGUNDA LTDA', '3550308', 's@x.com', NULL, 1, 1),"
        " (2, '11222333000181', 'PRIMEIRA LTDA', '3304557', 'p@x.com', '2133334444', 2, 3);"
        "INSERT INTO certificado_meta (id, subject_cn, valido_de, valido_ate, storage_key) "
        "VALUES (1, 'PRIMEIRA LTDA:11222333000181', 1700000000, 1800000000, 'empresa_2');"
        "INSERT INTO tomadores (id, documento, tipo_documento, nome_razao_social, logradouro, numero, "
        "bairro, "
        "codigo_municipio_ibge, cep, uf) VALUES (7, '52998224725', 1, 'Cliente', 'Rua A', '10', 'Centro', "
        "'3550308', "
        "'01001000', 'SP');"
        "INSERT INTO servicos (id, descricao, codigo_nbs, codigo_tributacao_nacional_iss, "
        "valor_padrao_centavos) "
        "VALUES (3, 'Consultoria', '115021000', '010101', 50000);"
        "INSERT INTO notas (id, ambiente, status, chave_acesso, serie_dps, numero_dps, competencia, "
        "tomador_id, "
        "servico_id, descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, created_at) VALUES "
        "(10, 2, 3, NULL, '1', 1, '2024-05', 7, 3, 'Primeira', '115021000', '010101', 1000, 1715000000),"
        "(11, 2, 2, '35503082211222333000181000000000000124051234567890', '1', 2, '2024-05', 7, 3, "
        "'Segunda', "
        "'115021000', '010101', 2000, 1715000100),"
        "(13, 1, 2, NULL, '1', 1, '2024-06', 7, NULL, 'Producao', '115021000', '010101', 3000, 1717000000);";
    // Note 12 repeats ambiente 2, series '1' and number 1 of note 10. The upgrade has to settle
    // this clash before it can create a unique numbering index.
    sql += versao < 4
               ? "INSERT INTO notas (id, ambiente, status, serie_dps, numero_dps, competencia, tomador_id, "
                 "descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos) VALUES "
                 "(12, 2, 2, '1', 1, '2024-05', 7, 'Repetida', '115021000', '010101', 1500);"
               : "";
    // The event, the export link and the first log entry all point at note 11, which is kept in
    // every version. Their counts can therefore be the same for all parameters, even when note 10
    // is dropped as a duplicate. The second log entry has no note, which covers the NULL
    // reference.
    sql +=
        "INSERT INTO nota_eventos (id, nota_id, tipo) VALUES (1, 11, 1);"
        "INSERT INTO exportacoes (id, ambiente, tipo_filtro, competencia, quantidade_notas, "
        "arquivo_zip_path) "
        "VALUES (5, 2, 1, '2024-05', 1, '/tmp/x.zip');"
        "INSERT INTO exportacao_notas (exportacao_id, nota_id) VALUES (5, 11);"
        "INSERT INTO log_entries (id, acao, nota_id, detalhe) VALUES (1, 3, 11, 'Substitui'), (2, 5, NULL, "
        "'Ambiente');";
    return sql;
}

// The fixture serves both TEST_P and TEST_F. GetParam() has a value only in the TEST_P cases, so
// the helpers take the version as an argument instead of reading it themselves.
class MigracaoTest : public teste::TesteComDocumentos, public ::testing::WithParamInterface<int> {
  protected:
    // Must stay void, because ASSERT_EQ leaves the function with a plain return. It writes the
    // database under the name quenora.sqlite, the file the test then expects
    // AppDatabase::arquivoPadrao() to open.
    void criarArquivoAntigo(int versao) {
        const auto arquivo = documentos() / "quenora.sqlite";
        // Tables come first, then indexes, then rows, so the old unique indexes check the sample
        // data as it goes in. user_version is set last and is what marks the file as old.
        const std::string script = empresasAntiga(versao) + demaisTabelasAntigas() + indicesAntigos(versao) +
                                   linhasAntigas(versao) + "PRAGMA user_version = " + std::to_string(versao) +
                                   ";";
        // The script holds both double-quoted column names and single-quoted values, so it is fed
        // to sqlite3 from a file. Passing it as a shell argument would need one of the two kinds
        // of quotes escaped throughout.
        teste::gravarArquivo(documentos() / "antigo.sql", script);
        const auto r = teste::executar("sqlite3 " + teste::aspas(arquivo.string()) + " < " +
                                       teste::aspas((documentos() / "antigo.sql").string()));
        ASSERT_EQ(r.codigo, 0) << r.erro;
    }

    std::vector<std::string> colunas(AppDatabase& db, const std::string& tabela) {
        std::vector<std::string> nomes;
        for (const auto& l : db.select("SELECT name FROM pragma_table_info(?)", {tabela})) {
            nomes.push_back(l.ler<std::string>(0));
        }
        return nomes;
    }
};

// Runs once per old version and checks one upgraded file from several sides: settings, schema,
// companies, ownership, notes, child rows, numbering and new ids. Expectations are shared by all
// versions except the list of surviving notes.
TEST_P(MigracaoTest, UpgradesKeepingEveryRow) {
    const int versao = GetParam();
    criarArquivoAntigo(versao);
    // No explicit abrir() follows, so the upgrade has to be complete by the time the first query
    // below returns.
    AppDatabase db(AppDatabase::arquivoPadrao());

    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    // Foreign key enforcement is a setting of the connection and is not stored in the file.
    // Reading 1 here shows that it is on after the upgrade, and the empty foreign_key_check shows
    // that no row was left pointing at a missing parent.
    EXPECT_EQ(db.selectUm("PRAGMA foreign_keys")->ler<int>(0), 1);
    EXPECT_TRUE(db.select("PRAGMA foreign_key_check").empty());
    // Indexes that SQLite makes by itself, such as the one behind the two-column primary key of
    // exportacao_notas, have a NULL sql and are left out. The same total, 21, appears in the
    // expected output of the db migrate test, so a new index changes both.
    EXPECT_EQ(
        db.selectUm("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL")->ler<int>(0),
        21);

    // Every table has exactly the current columns (the order may differ where columns were added).
    for (const TabelaDef* tabela : tabelas::todas()) {
        // Comparing sets catches a missing column as well as a leftover one, whatever their
        // position in the table.
        std::set<std::string> esperadas;
        for (const auto& c : tabela->colunas) {
            esperadas.insert(c.nome);
        }
        const auto atuais = colunas(db, tabela->nome);
        EXPECT_EQ(std::set<std::string>(atuais.begin(), atuais.end()), esperadas) << tabela->nome;
    }

    // Companies: rows kept, the oldest (smallest id) active, later columns at their defaults.
    std::vector<Empresa> empresas;
    for (const auto& l :
         db.select("SELECT " + db.empresas().colunasSelect() + " FROM empresas ORDER BY id")) {
        empresas.push_back(lerEmpresa(l));
    }
    // Stops the test on a wrong count, because the lines below index the vector directly.
    ASSERT_EQ(empresas.size(), 2u);
    // ORDER BY id puts company 2 first and company 4 second, although they were inserted the other
    // way round.
    EXPECT_EQ(empresas[0].id, 2);
    EXPECT_EQ(empresas[0].razaoSocial, "PRIMEIRA LTDA");
    EXPECT_EQ(empresas[0].telefone, "2133334444");
    // A version 2 file has no serie_dps column, so there the value comes from the upgrade. In
    // versions 5 and 9 it comes from the old column's default.
    EXPECT_EQ(empresas[0].serieDps, "1");
    EXPECT_TRUE(empresas[0].ativa);
    EXPECT_FALSE(empresas[1].ativa);
    EXPECT_EQ(empresas[1].ambienteAtivo, 1);
    EXPECT_FALSE(empresas[1].ultimaNfseEmitida.has_value());
    // The ME/EPP keeps the regime de apuração its DPS always declared; the other has none.
    EXPECT_EQ(empresas[0].regimeApuracaoSimplesNacional, 1);
    // Company 4 was stored with opcao_simples_nacional 1 and company 2 with 3, and only option 3
    // receives a value. The optional keeps "none" apart from a stored number.
    EXPECT_EQ(empresas[1].regimeApuracaoSimplesNacional, std::nullopt);

    // empresa_id goes to the oldest company on every rebuilt table.
    for (const char* tabela : {"certificado_meta", "tomadores", "servicos", "notas", "exportacoes"}) {
        // DISTINCT folds the table down to its different owners. One row means that all of its
        // rows share an owner and also that the table is not empty, since an empty table would
        // give no row at all.
        const auto linhas = db.select(std::string("SELECT DISTINCT empresa_id FROM ") + tabela);
        ASSERT_EQ(linhas.size(), 1u) << tabela;
        EXPECT_EQ(linhas[0].ler<std::int64_t>(0), 2) << tabela;
    }

    // Notes read back whole through the current mapper; duplicates of version 2 keep the highest id.
    std::vector<std::int64_t> ids;
    for (const auto& l : db.select("SELECT " + db.notas().colunasSelect() + " FROM notas ORDER BY id")) {
        // Versions before 10 have no columns for these values, so the mapper must read them as
        // absent, or as false for emitidaFora, and not fail on them.
        const auto nota = lerNota(l);
        ids.push_back(nota.id);
        EXPECT_FALSE(nota.issRetido.has_value());
        EXPECT_FALSE(nota.codigoMunicipioIbgePrestacao.has_value());
        EXPECT_FALSE(nota.emitidaFora);
    }
    // In version 2, notes 10 and 12 share a number and 12 stays, which gives 11, 12, 13. Versions
    // 5 and 9 never had note 12, so nothing is dropped and 10, 11, 13 remain.
    const std::vector<std::int64_t> esperados =
        versao < 4 ? std::vector<std::int64_t>{11, 12, 13} : std::vector<std::int64_t>{10, 11, 13};
    EXPECT_EQ(ids, esperados);
    // These tables refer to notas, so their counts show that changing notas did not take the child
    // rows along with it.
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM log_entries")->ler<int>(0), 2);
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM exportacao_notas")->ler<int>(0), 1);
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM nota_eventos")->ler<int>(0), 1);

    // Numbering and documents are now unique per company.
    std::vector<std::string> numeracao;
    // Ordering by seqno gives the columns in index order, which the comparison with the expected
    // vector depends on.
    for (const auto& l :
         db.select("SELECT name FROM pragma_index_info('idx_notas_numeracao') ORDER BY seqno")) {
        numeracao.push_back(l.ler<std::string>(0));
    }
    EXPECT_EQ(numeracao, (std::vector<std::string>{"empresa_id", "ambiente", "serie_dps", "numero_dps"}));
    // Only the number of columns is compared here: the old index had one, documento, and the
    // current one has two.
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM pragma_index_info('idx_tomadores_documento')")->ler<int>(0),
              2);

    // New ids continue after the kept ones.
    auto nota = NotasCompanion::insert(2, 2, "2025-01", 7, "x", "1", "1", 1);
    // Numbers 1 and 2 of series '1' are already used by company 2 in environment 2, in every
    // version of the sample rows. 99 is free there, so the unique numbering index accepts the
    // insert.
    nota.numeroDps = 99;
    const auto novo = db.insert(db.notas(), nota.valores());
    // 13 is the highest note id in all three sample sets, so one bound serves every parameter.
    EXPECT_GT(novo, 13);
}

// 9, 5 and 2 fall on different sides of the thresholds 3, 4, 5, 8 and 9 used by the builders. The
// names become v9, v5 and v2, since GoogleTest requires unique parameter names made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(VersoesAntigas, MigracaoTest, ::testing::Values(9, 5, 2),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// A file of the previous version gains the index of the notes list, and the list's order per
// company and environment is then read from it without a sort.
TEST_F(MigracaoTest, VersionFourteenGainsTheNotesListIndex) {
    {
        // The inner block ends this object's life before the sqlite3 process changes the same
        // file, so the two do not hold it at the same time.
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    const auto arquivo = teste::aspas((documentos() / "quenora.sqlite").string());
    // Only the three listed objects are undone. The file then says 14 but still has the later
    // columns and indexes of the current schema, so upgrade steps after 14 must cope with finding
    // their work already done. A new step that cannot do so needs its undo added here. Single
    // quotes around the SQL work because it contains no text values.
    const auto r =
        teste::executar("sqlite3 " + arquivo +
                        " 'DROP TABLE sincronizacao_nsu; DROP INDEX idx_notas_empresa_ambiente_criacao; "
                        "ALTER TABLE notas DROP COLUMN emitida_fora; PRAGMA user_version = 14;'");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    std::vector<std::string> indice;
    for (const auto& l :
         db.select("SELECT name, desc FROM pragma_index_xinfo('idx_notas_empresa_ambiente_criacao') "
                   "WHERE key = 1 ORDER BY seqno")) {
        indice.push_back(l.ler<std::string>(0) + (l.ler<int>(1) ? " DESC" : ""));
    }
    // The two columns compared by equality come first and the sort columns follow in the same
    // directions as the ORDER BY. With that layout SQLite can walk the index and stop after 50
    // rows.
    EXPECT_EQ(indice, (std::vector<std::string>{"empresa_id", "ambiente", "created_at DESC", "id DESC"}));
    std::string plano;
    // The tables are empty and the ids 1 and 2 match no row; only the plan SQLite chooses matters
    // here.
    for (const auto& l :
         db.select("EXPLAIN QUERY PLAN SELECT id FROM notas WHERE empresa_id = 1 AND ambiente = 2 "
                   "ORDER BY created_at DESC, id DESC LIMIT 50")) {
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail text; the first three are numbers.
        plano += l.ler<std::string>(3) + "\n";
    }
    EXPECT_NE(plano.find("idx_notas_empresa_ambiente_criacao"), std::string::npos) << plano;
    // SQLite reports a separate sorting step as "USE TEMP B-TREE FOR ORDER BY", so the absence of
    // that text shows the rows already come out in order.
    EXPECT_EQ(plano.find("TEMP B-TREE"), std::string::npos) << plano;
}

// A file of version 14 (the schema before the notes-list index and the national sync) gains
// the index, the imported-note mark (0 on every kept note) and the NSU table, rows kept.
TEST(MigracaoDe14Test, AddsListIndexImportMarkAndNsuTable) {
    // Uses its own temporary folder and passes the path to AppDatabase, so this test does not
    // depend on arquivoPadrao() or the fixture.
    teste::PastaTemporaria pasta;
    const auto arquivo = pasta / "quenora.sqlite";
    {
        AppDatabase atual(arquivo);
        atual.abrir();
        auto empresa = EmpresasCompanion::insert("11222333000181", "A", "4205407", "a@x.com");
        // The returned ids are passed on to the customer and the note, so their references are
        // valid without assuming which id the first row gets.
        const auto empresaId = atual.insert(atual.empresas(), empresa.valores());
        const auto tomadorId = atual.insert(
            atual.tomadores(), TomadoresCompanion::insert(empresaId, "11444777000161", 2, "T", "Rua", "1",
                                                          "Centro", "4205407", "88000000", "SC")
                                   .valores());
        atual.insert(
            atual.notas(),
            NotasCompanion::insert(empresaId, 2, "2025-01", tomadorId, "x", "1", "1", 100).valores());
    }
    // Removing emitida_fora after the note is stored makes the upgrade add the column to a table
    // that already has a row. That is the case in which its default matters.
    const auto r =
        teste::executar("sqlite3 " + teste::aspas(arquivo.string()) +
                        " 'DROP TABLE sincronizacao_nsu; DROP INDEX idx_notas_empresa_ambiente_criacao; "
                        "ALTER TABLE notas DROP COLUMN emitida_fora; PRAGMA user_version = 14;'");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(arquivo);
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                          "'idx_notas_empresa_ambiente_criacao'")
                  ->ler<int>(0),
              1);
    // The query needs no WHERE because a single note was stored. The optional is dereferenced
    // directly, so the upgrade must have kept that row.
    const auto nota = lerNota(*db.selectUm("SELECT " + db.notas().colunasSelect() + " FROM notas"));
    EXPECT_FALSE(nota.emitidaFora);
    EXPECT_EQ(nota.valorCentavos, 100);
    // The NSU table works, and removing its company removes its rows (ON DELETE CASCADE).
    db.execute("INSERT INTO sincronizacao_nsu (empresa_id, ambiente, ultimo_nsu) VALUES (?, 2, 7)",
               {nota.empresaId});
    // Reads the row back through the mapper and not just the raw column, so the table and
    // lerSincronizacaoNsu are checked against each other.
    EXPECT_EQ(lerSincronizacaoNsu(
                  *db.selectUm("SELECT " + db.sincronizacaoNsu().colunasSelect() + " FROM sincronizacao_nsu"))
                  .ultimoNsu,
              7);
    // Notes go before the customers they refer to, and customers before their company, so no
    // delete leaves a reference open.
    db.execute("DELETE FROM notas");
    db.execute("DELETE FROM tomadores");
    db.execute("DELETE FROM empresas");
    // Nothing above deletes from sincronizacao_nsu itself, so a count of 0 can only come from the
    // cascade, which SQLite carries out only while foreign keys are enforced.
    EXPECT_EQ(db.selectUm("SELECT COUNT(*) FROM sincronizacao_nsu")->ler<int>(0), 0);
}

// A file of version 16 gains the notes list's indexes: each competência's notes in the list's
// order, read from it without a sort, and each customer's notes per company and environment.
TEST_F(MigracaoTest, VersionSixteenGainsTheCompetenciaListIndex) {
    {
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    // Indexes are all that is removed, so the upgrade from 16 is checked for building them anew
    // while the columns are already in place.
    const auto r = teste::executar("sqlite3 " + teste::aspas((documentos() / "quenora.sqlite").string()) +
                                   " 'DROP INDEX idx_notas_empresa_ambiente_competencia; DROP INDEX "
                                   "idx_notas_tomador_empresa_ambiente; PRAGMA user_version = 16;'");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    std::vector<std::string> indice;
    for (const auto& l :
         db.select("SELECT name, desc FROM pragma_index_xinfo('idx_notas_empresa_ambiente_competencia') "
                   "WHERE key = 1 ORDER BY seqno")) {
        indice.push_back(l.ler<std::string>(0) + (l.ler<int>(1) ? " DESC" : ""));
    }
    // tomador_id stands after id, which is unique, so it cannot influence the order of the rows.
    // Moving it ahead of created_at would break the sorted read that the plan check below
    // requires.
    EXPECT_EQ(indice, (std::vector<std::string>{"empresa_id", "ambiente", "competencia", "created_at DESC",
                                                "id DESC", "tomador_id"}));
    std::string plano;
    // With competencia fixed, both notes-list indexes could serve this query: the older one by
    // filtering, this one by going straight to the month. The check requires the second, and
    // SELECT * means it must win even though the full rows are fetched from the table.
    for (const auto& l :
         db.select("EXPLAIN QUERY PLAN SELECT * FROM notas WHERE empresa_id = 1 AND "
                   "ambiente = 2 AND competencia = '2023-01' ORDER BY created_at DESC, id DESC "
                   "LIMIT 50")) {
        plano += l.ler<std::string>(3) + "\n";
    }
    EXPECT_NE(plano.find("idx_notas_empresa_ambiente_competencia"), std::string::npos) << plano;
    EXPECT_EQ(plano.find("TEMP B-TREE"), std::string::npos) << plano;
    std::vector<std::string> porTomador;
    for (const auto& l : db.select("SELECT name FROM pragma_index_info('idx_notas_tomador_empresa_ambiente') "
                                   "ORDER BY seqno")) {
        porTomador.push_back(l.ler<std::string>(0));
    }
    EXPECT_EQ(porTomador, (std::vector<std::string>{"tomador_id", "empresa_id", "ambiente", "competencia"}));
}

// A file of version 17 gains the Simples apportionment regime (regApTribSN): 1 for every ME/EPP
// (option 3), whose DPS declared 1 until then, none for every other company; the column takes
// only the layout's codes.
TEST_F(MigracaoTest, VersionSeventeenGivesEveryMeEppTheRegimeOne) {
    {
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    // The column is dropped before the rows go in, so no company has a value when the upgrade
    // starts. The five rows cover options 0 to 3, and the two with option 3 differ in
    // regime_especial_tributacao (0 and NULL) to show that it plays no part. Double quotes enclose
    // the SQL because its values use single quotes.
    const auto r = teste::executar(
        "sqlite3 " + teste::aspas((documentos() / "quenora.sqlite").string()) +
        " \"ALTER TABLE empresas DROP COLUMN regime_apuracao_simples_nacional; "
        "INSERT INTO empresas (cnpj, razao_social, codigo_municipio_ibge, email, opcao_simples_nacional, "
        "regime_especial_tributacao) VALUES ('11222333000181', 'SEM OPCAO', '3550308', 'a@x.com', 0, NULL), "
        "('11444777000161', 'NAO OPTANTE', '3550308', 'b@x.com', 1, 6), "
        "('45997418000153', 'MEI', '3550308', 'c@x.com', 2, 0), "
        "('12345678000195', 'ME EPP', '3550308', 'd@x.com', 3, 0), "
        "('98765432000198', 'ME EPP COM REGIME', '3550308', 'e@x.com', 3, NULL); "
        "PRAGMA user_version = 17;\"");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    std::map<std::string, std::optional<int>> regimes;
    // Results are keyed by name, so the query needs no ORDER BY; this relies on the five names
    // being different.
    for (const auto& l : db.select("SELECT " + db.empresas().colunasSelect() + " FROM empresas")) {
        const auto empresa = lerEmpresa(l);
        regimes[empresa.razaoSocial] = empresa.regimeApuracaoSimplesNacional;
    }
    const std::map<std::string, std::optional<int>> esperados = {{"SEM OPCAO", std::nullopt},
                                                                 {"NAO OPTANTE", std::nullopt},
                                                                 {"MEI", std::nullopt},
                                                                 {"ME EPP", 1},
                                                                 {"ME EPP COM REGIME", 1}};
    EXPECT_EQ(regimes, esperados);
    // The UPDATE has no WHERE and so touches all five rows. 4 and 0 must both be refused, while
    // the 1 written by the upgrade was accepted.
    EXPECT_THROW(db.execute("UPDATE empresas SET regime_apuracao_simples_nacional = 4"), DatabaseException);
    EXPECT_THROW(db.execute("UPDATE empresas SET regime_apuracao_simples_nacional = 0"), DatabaseException);
}

// Files of a version before 21 have no folded customer name: the upgrade computes it for
// every customer, so names stored before are found by the same searches as new ones.
TEST_F(MigracaoTest, VersionTwentyFoldsTheCustomerNamesForSearch) {
    {
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    // One name is mixed case with one accent and the other is all capitals with several, including
    // Ç. Both are inserted after nome_busca is gone, so their folded form can come only from the
    // upgrade.
    const auto r = teste::executar(
        "sqlite3 " + teste::aspas((documentos() / "quenora.sqlite").string()) +
        " \"ALTER TABLE tomadores DROP COLUMN nome_busca; "
        "INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email) VALUES (1, "
        "'11222333000181', 'A', '3550308', 'a@x.com'); "
        "INSERT INTO tomadores (id, empresa_id, documento, tipo_documento, nome_razao_social, logradouro, "
        "numero, bairro, codigo_municipio_ibge, cep, uf) VALUES (1, 1, '98765432000110', 2, 'Comércio "
        "Exemplo Ltda', 'R', '1', 'B', '3550308', '01001000', 'SP'), (2, 1, '98765432000111', 2, "
        "'AÇOUGUE SÃO JOÃO', 'R', '1', 'B', '3550308', '01001000', 'SP'); PRAGMA user_version = 20;\"");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    std::vector<std::string> nomes;
    for (const auto& l : db.select("SELECT nome_busca FROM tomadores ORDER BY id")) {
        nomes.push_back(l.ler<std::string>(0));
    }
    // "AÇOUGUE SÃO JOÃO" must become "acougue sao joao", with both case and accents removed.
    // SQLite's built-in lower() changes ASCII letters only and would leave Ç and Ã as they are, so
    // it could not give this result.
    EXPECT_EQ(nomes, (std::vector<std::string>{"comercio exemplo ltda", "acougue sao joao"}));
}

// Files of a version before 22 know neither customers abroad nor a note's taxation beyond the
// ISS: after the upgrade their notes and customers read as before (plain note, Brazilian
// customer), a second foreign customer without NIF fits beside the first, and a Brazilian
// document stays unique per company.
TEST_F(MigracaoTest, VersionTwentyOneReadsOldNotesAsPlainAndAdmitsCustomersAbroad) {
    {
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    // Besides dropping columns, this puts back the document index in its old form, unique on
    // company and document with no exception. The upgrade therefore has to replace an index that
    // exists under the same name, not just add columns.
    const auto r = teste::executar(
        "sqlite3 " + teste::aspas((documentos() / "quenora.sqlite").string()) +
        " \"DROP INDEX idx_tomadores_documento; "
        "CREATE UNIQUE INDEX idx_tomadores_documento ON tomadores (empresa_id, documento); "
        "ALTER TABLE tomadores DROP COLUMN pais_iso; ALTER TABLE tomadores DROP COLUMN motivo_sem_nif; "
        "ALTER TABLE tomadores DROP COLUMN codigo_postal_exterior; "
        "ALTER TABLE tomadores DROP COLUMN cidade_exterior; "
        "ALTER TABLE tomadores DROP COLUMN estado_provincia_exterior; "
        "ALTER TABLE notas DROP COLUMN trib_issqn; ALTER TABLE notas DROP COLUMN tipo_imunidade; "
        "ALTER TABLE notas DROP COLUMN pais_resultado; "
        "ALTER TABLE notas DROP COLUMN desconto_incondicionado_centavos; "
        "ALTER TABLE notas DROP COLUMN desconto_condicionado_centavos; "
        "ALTER TABLE notas DROP COLUMN cst_pis_cofins; ALTER TABLE notas DROP COLUMN aliquota_pis_escalada; "
        "ALTER TABLE notas DROP COLUMN aliquota_cofins_escalada; ALTER TABLE notas DROP COLUMN "
        "pis_cofins_retido; "
        "ALTER TABLE notas DROP COLUMN retencao_cp_centavos; ALTER TABLE notas DROP COLUMN "
        "retencao_irrf_centavos; "
        "ALTER TABLE notas DROP COLUMN retencao_csll_centavos; ALTER TABLE notas DROP COLUMN subst_motivo; "
        "ALTER TABLE notas DROP COLUMN subst_justificativa; "
        "INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email) VALUES (1, "
        "'11222333000181', 'A', '3550308', 'a@x.com'); "
        "INSERT INTO tomadores (id, empresa_id, documento, tipo_documento, nome_razao_social, logradouro, "
        "numero, bairro, codigo_municipio_ibge, cep, uf) VALUES (1, 1, '98765432000110', 2, 'T', 'R', '1', "
        "'B', '3550308', '01001000', 'SP'); "
        "INSERT INTO notas (id, empresa_id, ambiente, serie_dps, numero_dps, competencia, tomador_id, "
        "descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, iss_retido, valor_liquido_centavos) "
        "VALUES (1, 1, 2, '1', 1, '2025-03', 1, 'S', '115011000', '010101', 100, 0, 100); "
        "PRAGMA user_version = 21;\"");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    const Nota nota = lerNota(*db.selectUm("SELECT " + tabelas::notas().colunasSelect() + " FROM notas"));
    // Compares with a default-constructed TributacaoNota, so each field it compares must read from
    // the re-added columns as its default. A new field with a different default in the table would
    // fail here.
    EXPECT_EQ(nota.tributacao, TributacaoNota{});
    EXPECT_EQ(nota.valorCentavos, 100);
    EXPECT_FALSE(nota.substMotivo);
    const Tomadore tomador =
        lerTomadore(*db.selectUm("SELECT " + tabelas::tomadores().colunasSelect() + " FROM tomadores"));
    // The customer was stored with document type 2 and no country, and it must not be taken for a
    // foreign one once the country column appears.
    EXPECT_FALSE(tomador.exterior());
    EXPECT_FALSE(tomador.paisIso);

    const std::string exterior =
        "INSERT INTO tomadores (empresa_id, documento, tipo_documento, nome_razao_social, logradouro, "
        "numero, "
        "bairro, codigo_municipio_ibge, cep, uf, pais_iso, motivo_sem_nif) VALUES (1, '', 3, 'Foreign Ltd', "
        "'Main St', '1', 'Centre', '', '', '', 'US', 2)";
    db.execute(exterior);
    // The same statement runs twice, giving two rows with company 1 and an empty document. The old
    // index would refuse the second one, so this passes only if the upgrade replaced it.
    EXPECT_NO_THROW(db.execute(exterior));
    // The document 98765432000110 already belongs to customer 1 of the same company. The exception
    // made for customers abroad must not let this duplicate in.
    EXPECT_THROW(
        db.execute("INSERT INTO tomadores (empresa_id, documento, tipo_documento, nome_razao_social, "
                   "logradouro, numero, bairro, codigo_municipio_ibge, cep, uf) VALUES (1, "
                   "'98765432000110', 2, 'Outro', 'R', '1', 'B', '3550308', '01001000', 'SP')"),
        DatabaseException);
    // Shows that the re-added column came back with its value check, not as a plain integer
    // column.
    EXPECT_THROW(db.execute("UPDATE notas SET trib_issqn = 5"), DatabaseException);
}

// Files of a version before 20 stored the notes' files by absolute path: those inside the
// documents folder become relative to it (the folder may be moved); any other path is kept.
TEST_F(MigracaoTest, VersionNineteenStoresNoteFilesRelativeToTheDocumentsFolder) {
    {
        AppDatabase atual(AppDatabase::arquivoPadrao());
        atual.abrir();
    }
    // The folder's real path goes into both the stored paths and the expected ones, since it is
    // known only when the test runs.
    const std::string docs = documentos().string();
    // No column or index is undone, because this upgrade changes the content of the path columns
    // and not the schema. Lowering the version number is enough to make it run.
    const auto r = teste::executar(
        "sqlite3 " + teste::aspas((documentos() / "quenora.sqlite").string()) +
        " \"INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email) VALUES (1, "
        "'11222333000181', 'A', '3550308', 'a@x.com'); "
        "INSERT INTO tomadores (id, empresa_id, documento, tipo_documento, nome_razao_social, logradouro, "
        "numero, bairro, codigo_municipio_ibge, cep, uf) VALUES (1, 1, '98765432000110', 2, 'T', 'R', '1', "
        "'B', '3550308', '01001000', 'SP'); "
        "INSERT INTO notas (id, empresa_id, ambiente, serie_dps, numero_dps, competencia, tomador_id, "
        "descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos, xml_dps_path, xml_nfse_path, "
        "danfse_pdf_path) VALUES "
        "(1, 1, 2, '1', 1, '2025-03', 1, 'S', '115011000', '010101', 100, '" +
        docs + "/notas/1/dps.xml', '" + docs + "/notas/1/nfse.xml', '" + docs +
        "//notas/./1/danfse.pdf'), "
        "(2, 1, 2, '1', 2, '2025-03', 1, 'S', '115011000', '010101', 100, '/outra/pasta/notas/2/dps.xml', '" +
        docs +
        "/../fora/nfse.xml', NULL), "
        "(3, 1, 2, '1', 3, '2025-03', 1, 'S', '115011000', '010101', 100, 'notas/3/dps.xml', '" +
        docs + "-vizinha/nfse.xml', ''); PRAGMA user_version = 19;\"");
    ASSERT_EQ(r.codigo, 0) << r.erro;

    AppDatabase db(AppDatabase::arquivoPadrao());
    EXPECT_EQ(db.selectUm("PRAGMA user_version")->ler<int>(0), Migracao::kVersaoAtual);
    using Linha = std::vector<std::optional<std::string>>;
    // Optional strings keep NULL and the empty string apart. The sample has one of each, and
    // neither may turn into the other.
    std::vector<Linha> caminhos;
    for (const auto& l :
         db.select("SELECT xml_dps_path, xml_nfse_path, danfse_pdf_path FROM notas ORDER BY id")) {
        caminhos.push_back({l.ler<std::optional<std::string>>(0), l.ler<std::optional<std::string>>(1),
                            l.ler<std::optional<std::string>>(2)});
    }
    // Note 1 lies inside the folder, and its third path is also tidied from "//notas/./1" to
    // "notas/1". Note 2 has one path elsewhere and one that starts with the folder's name but
    // leaves it through "..". Note 3 has a path that is already relative and one in a neighbouring
    // folder, "-vizinha". Comparing text prefixes alone would wrongly shorten the last two of
    // these absolute paths.
    const std::vector<Linha> esperados = {
        {"notas/1/dps.xml", "notas/1/nfse.xml", "notas/1/danfse.pdf"},
        {"/outra/pasta/notas/2/dps.xml", docs + "/../fora/nfse.xml", std::nullopt},
        {"notas/3/dps.xml", docs + "-vizinha/nfse.xml", ""}};
    EXPECT_EQ(caminhos, esperados);
}

// Runs the real program on an empty folder, so the database is created from nothing and not
// upgraded.
TEST(MigracaoCliTest, DbMigrateCreatesTheFileAndReports) {
    teste::PastaTemporaria pasta;
    // The variable is set in front of the command, so it applies to that one process and points it
    // at the temporary folder without changing the environment of the test program.
    const auto r = teste::executar("QUENORA_DOCUMENTS_DIR=" + teste::aspas(pasta.caminho().string()) + " " +
                                   QUENORA_CLI_PATH + " db migrate");
    ASSERT_EQ(r.codigo, 0) << r.erro;
    // The output is compared character by character, with indentation and the final line break.
    // Version, table count and index count are written as plain numbers, so a schema change needs
    // them updated here, unlike the tests that use Migracao::kVersaoAtual.
    const std::string esperado = "{\n  \"arquivo\": \"" + (pasta / "quenora.sqlite").string() +
                                 "\",\n  \"versao\": 25,\n  \"tabelas\": 14,\n  \"indices\": 21\n}\n";
    EXPECT_EQ(r.saida, esperado);
    EXPECT_TRUE(std::filesystem::exists(pasta / "quenora.sqlite"));
}

// Failure has three visible parts: exit code 1, a message on the error stream and nothing on
// standard output. A script reading the JSON report therefore gets either a whole report or none.
TEST(MigracaoCliTest, DbMigrateReportsFailureInPortuguese) {
    teste::PastaTemporaria pasta;
    // SQLite cannot open a directory as a database, which makes the failure certain without
    // relying on file permissions, which do not stop an administrator account.
    std::filesystem::create_directories(pasta / "quenora.sqlite");  // a folder where the file should be
    const auto r = teste::executar("QUENORA_DOCUMENTS_DIR=" + teste::aspas(pasta.caminho().string()) + " " +
                                   QUENORA_CLI_PATH + " db migrate");
    EXPECT_EQ(r.codigo, 1);
    // Looks for a part of the message, so text before or after it may change without breaking the
    // test.
    EXPECT_NE(r.erro.find("Não foi possível abrir o banco de dados"), std::string::npos) << r.erro;
    EXPECT_TRUE(r.saida.empty());
}

}  // namespace
}  // namespace quenora
