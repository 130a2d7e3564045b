/*
 * Keeps the issued documents and their cancellation and substitution events in SQLite, one row of
 * documentos per document. The lookups go through _um, which returns the newest matching row, and
 * rows become structs in lerDocumento, whose indexes follow kColunas. The next numbers are
 * computed from the stored rows and reserve nothing, so a caller must hold the lock through sob
 * from asking for a number until the write that uses it. The methods take the same recursive
 * mutex, which lets them run inside sob on the same thread.
 */
#include "repositorio_sandbox.h"

#include <algorithm>

namespace quenora::sandbox {

namespace {

// The order is a contract: lerDocumento reads by position and inserir binds its values in the same
// sequence. A new column needs its place here, an index there, a value and one more "?" in
// inserir.
constexpr const char* kColunas =
    "chave_acesso, id_dps, tp_amb, cnpj, serie, n_dps, c_loc_emi, n_nfse, dh_proc, nfse_xml, cancelada, "
    "evento_xml, substituida_por, evento_subst_xml";

DocumentoEmitido lerDocumento(const LinhaDb& linha) {
    DocumentoEmitido d;
    d.chaveAcesso = linha.ler<std::string>(0);
    d.idDps = linha.ler<std::string>(1);
    d.tpAmb = linha.ler<int>(2);
    d.cnpj = linha.ler<std::string>(3);
    d.serie = linha.ler<std::string>(4);
    d.nDps = linha.ler<std::int64_t>(5);
    d.cLocEmi = linha.ler<std::string>(6);
    d.nNfse = linha.ler<std::int64_t>(7);
    d.dhProc = linha.ler<std::string>(8);
    d.nfseXml = linha.ler<std::string>(9);
    d.cancelada = linha.ler<bool>(10);
    // The last three columns may be NULL, which becomes an empty optional: no event recorded and
    // no substitute.
    d.eventoXml = linha.ler<std::optional<std::string>>(11);
    d.substituidaPor = linha.ler<std::optional<std::string>>(12);
    d.eventoSubstituicaoXml = linha.ler<std::optional<std::string>>(13);
    return d;
}

}  // namespace

// Opens the file and brings its schema up to date. The IF NOT EXISTS clauses make this repeatable,
// so rows of an earlier run stay. UNIQUE on environment, issuer, series, number and municipality
// backs up the duplicate check made by the server.
RepositorioSandbox::RepositorioSandbox(const std::filesystem::path& arquivo) : _conexao(arquivo) {
    _conexao.executarScript(R"SQL(
        PRAGMA journal_mode = WAL;
        PRAGMA synchronous = NORMAL;
        CREATE TABLE IF NOT EXISTS documentos (
            chave_acesso TEXT PRIMARY KEY,
            id_dps TEXT NOT NULL,
            tp_amb INTEGER NOT NULL,
            cnpj TEXT NOT NULL,
            serie TEXT NOT NULL,
            n_dps INTEGER NOT NULL,
            c_loc_emi TEXT NOT NULL,
            n_nfse INTEGER NOT NULL,
            dh_proc TEXT NOT NULL,
            nfse_xml TEXT NOT NULL,
            cancelada INTEGER NOT NULL DEFAULT 0,
            evento_xml TEXT,
            substituida_por TEXT,
            evento_subst_xml TEXT,
            criado_em INTEGER NOT NULL DEFAULT (unixepoch()),
            UNIQUE (tp_amb, cnpj, serie, n_dps, c_loc_emi)
        );
        CREATE INDEX IF NOT EXISTS documentos_id_dps ON documentos (id_dps);
        CREATE TABLE IF NOT EXISTS eventos_seq (n INTEGER PRIMARY KEY AUTOINCREMENT, chave_acesso TEXT NOT NULL);
    )SQL");
    // Files of earlier runs lack the substitution columns.
    const auto colunas = _conexao.colunasDe("documentos");
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so these columns have to be
    // added separately. The check comes first because SQLite refuses to add a column that already
    // exists.
    for (const char* coluna : {"substituida_por", "evento_subst_xml"}) {
        if (std::find(colunas.begin(), colunas.end(), coluna) == colunas.end()) {
            _conexao.executarScript(std::string("ALTER TABLE documentos ADD COLUMN ") + coluna + " TEXT;");
        }
    }
}

// The condition is pasted into the SQL, so it must be fixed text as in the three callers below;
// values travel through the "?" parameters. criado_em counts whole seconds, hence rowid to order
// rows created within the same second.
std::optional<DocumentoEmitido> RepositorioSandbox::_um(const std::string& condicao,
                                                        const Parametros& parametros) {
    std::lock_guard trava(_mutex);
    auto linhas = _conexao.consultar(std::string("SELECT ") + kColunas + " FROM documentos WHERE " +
                                         condicao + " ORDER BY criado_em DESC, rowid DESC LIMIT 1",
                                     parametros);
    if (linhas.empty()) {
        return std::nullopt;
    }
    return lerDocumento(linhas.front());
}

// Searches by the five columns of the UNIQUE constraint, so at most one row can match.
std::optional<DocumentoEmitido> RepositorioSandbox::porDps(int tpAmb, const std::string& cnpj,
                                                           const std::string& serie, std::int64_t nDps,
                                                           const std::string& cLocEmi) {
    return _um("tp_amb = ? AND cnpj = ? AND serie = ? AND n_dps = ? AND c_loc_emi = ?",
               {std::int64_t{tpAmb}, cnpj, serie, nDps, cLocEmi});
}

std::optional<DocumentoEmitido> RepositorioSandbox::porIdDps(const std::string& idDps) {
    return _um("id_dps = ?", {idDps});
}

std::optional<DocumentoEmitido> RepositorioSandbox::porChave(const std::string& chaveAcesso) {
    return _um("chave_acesso = ?", {chaveAcesso});
}

// With a highest number of 7 the answer is 8; for an issuer without documents COALESCE turns NULL
// into 0 and the answer is 1. The environment is not part of the condition, so both environments
// share the issuer's sequence.
std::int64_t RepositorioSandbox::proximoNumeroNfse(const std::string& cnpj) {
    std::lock_guard trava(_mutex);
    auto linhas =
        _conexao.consultar("SELECT COALESCE(MAX(n_nfse), 0) + 1 FROM documentos WHERE cnpj = ?", {cnpj});
    return linhas.front().ler<std::int64_t>(0);
}

// Predicts the n that the next insert into eventos_seq will receive; registrarCancelamento and
// registrarSubstituicao make that insert. The prediction holds while no rows are deleted, since
// AUTOINCREMENT never reuses a number.
std::int64_t RepositorioSandbox::proximoNumeroEvento() {
    std::lock_guard trava(_mutex);
    auto linhas = _conexao.consultar("SELECT COALESCE(MAX(n), 0) + 1 FROM eventos_seq", {});
    return linhas.front().ler<std::int64_t>(0);
}

std::int64_t RepositorioSandbox::proximoNumeroDfse() {
    std::lock_guard trava(_mutex);
    return _conexao.consultar("SELECT COUNT(*) + 1 FROM documentos", {}).front().ler<std::int64_t>(0);
}

// Throws through the connection's error handling or not, a second row with the same key or the
// same DPS identity is refused by the table's constraints. Empty optionals are bound by way of
// paraValorDb, and the flag goes in as the integer 1 or 0.
void RepositorioSandbox::inserir(const DocumentoEmitido& d) {
    std::lock_guard trava(_mutex);
    _conexao.executar(
        std::string("INSERT INTO documentos (") + kColunas +
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {d.chaveAcesso, d.idDps, std::int64_t{d.tpAmb}, d.cnpj, d.serie, d.nDps, d.cLocEmi, d.nNfse, d.dhProc,
         d.nfseXml, std::int64_t{d.cancelada ? 1 : 0}, paraValorDb(d.eventoXml),
         paraValorDb(d.substituidaPor), paraValorDb(d.eventoSubstituicaoXml)});
}

// The row added to eventos_seq uses up the number given by proximoNumeroEvento. The caller must
// have found the key beforehand: for an unknown one the UPDATE changes no row, yet a number would
// be consumed.
void RepositorioSandbox::registrarCancelamento(const std::string& chaveAcesso, const std::string& eventoXml) {
    std::lock_guard trava(_mutex);
    _conexao.executar("UPDATE documentos SET cancelada = 1, evento_xml = ? WHERE chave_acesso = ?",
                      {eventoXml, chaveAcesso});
    _conexao.executar("INSERT INTO eventos_seq (chave_acesso) VALUES (?)", {chaveAcesso});
}

// Leaves cancelada and evento_xml alone: a substitution has its own pair of columns, so the two
// kinds of event can be looked up separately. It draws from the same event sequence as
// cancellations.
void RepositorioSandbox::registrarSubstituicao(const std::string& chaveAcesso,
                                               const std::string& chaveSubstituta,
                                               const std::string& eventoXml) {
    std::lock_guard trava(_mutex);
    _conexao.executar(
        "UPDATE documentos SET substituida_por = ?, evento_subst_xml = ? WHERE chave_acesso = ?",
        {chaveSubstituta, eventoXml, chaveAcesso});
    _conexao.executar("INSERT INTO eventos_seq (chave_acesso) VALUES (?)", {chaveAcesso});
}

std::vector<DocumentoEmitido> RepositorioSandbox::listar() {
    std::lock_guard trava(_mutex);
    std::vector<DocumentoEmitido> documentos;
    for (const auto& linha :
         _conexao.consultar(std::string("SELECT ") + kColunas + " FROM documentos ORDER BY rowid", {})) {
        documentos.push_back(lerDocumento(linha));
    }
    return documentos;
}

}  // namespace quenora::sandbox
