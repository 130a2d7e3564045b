#include "data/db/conexao_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "core/errors/app_exception.h"
#include "platform/arquivos_privados.h"
#include "platform/configuracoes.h"

namespace quenora {

namespace {

// SQLite's temporary files go to the platform's temporary directory; set once per
// process, before the first connection is opened.
void definirPastaTemporaria() {
    static std::once_flag feito;
    std::call_once(feito, [] {
        const std::string pasta = configuracoes::pastaTemporaria().string();
        sqlite3_temp_directory = sqlite3_mprintf("%s", pasta.c_str());
    });
}

// Resets a cached statement when the call that used it ends, whatever the outcome.
struct Reiniciar {
    sqlite3_stmt* stmt;
    ~Reiniciar() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

std::shared_ptr<const std::vector<std::string>> nomesDasColunas(sqlite3_stmt* stmt) {
    const int colunas = sqlite3_column_count(stmt);
    auto nomes = std::make_shared<std::vector<std::string>>();
    nomes->reserve(static_cast<std::size_t>(colunas));
    for (int i = 0; i < colunas; ++i) {
        nomes->emplace_back(sqlite3_column_name(stmt, i));
    }
    return nomes;
}

// SQLite creates a new database with mode 0644 less the umask, and its log files copy the
// database's mode: a new database is made owner-only before SQLite opens it. An existing one
// is not opened here, since closing another descriptor of it would drop SQLite's locks.
void criarArquivoPrivado(const std::filesystem::path& arquivo) {
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);  // a failure leaves it stricter than 0600, never looser
        ::close(fd);
    }
}

}  // namespace

ValorDb ConexaoSqlite::lerColuna(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return std::string(texto, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
    }
}

void ConexaoSqlite::FinalizarStatement::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

void ConexaoSqlite::FecharConexao::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}

ConexaoSqlite::ConexaoSqlite(const std::filesystem::path& arquivo) {
    definirPastaTemporaria();
    if (arquivo.has_parent_path()) {
        try {
            arquivos_privados::criarPastas(arquivo.parent_path());
        } catch (const std::filesystem::filesystem_error&) {
            // sqlite3_open_v2 below reports the folder that cannot be made.
        }
    }
    criarArquivoPrivado(arquivo);
    sqlite3* bruto = nullptr;
    const int rc = sqlite3_open_v2(arquivo.c_str(), &bruto,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    _db.reset(bruto);
    if (rc != SQLITE_OK) {
        const std::string mensagem = bruto ? sqlite3_errmsg(bruto) : sqlite3_errstr(rc);
        throw DatabaseException(mensagem, rc);
    }
    sqlite3_extended_result_codes(bruto, 1);
    sqlite3_busy_timeout(bruto, 5000);
    // Listings read thousands of scattered note rows: a larger page cache and memory-mapped
    // reads spare one system call per page.
    sqlite3_exec(bruto, "PRAGMA cache_size = -32000; PRAGMA mmap_size = 268435456;", nullptr, nullptr,
                 nullptr);
}

void ConexaoSqlite::usarLogDeEscrita() {
    // A write-ahead log costs one fsync per commit where the rollback journal costs three or
    // four. synchronous = FULL syncs the log at every commit, so a committed transaction
    // survives a power cut as before. Where the folder cannot hold the log's shared-memory
    // file (some network folders), SQLite keeps the rollback journal, which stays correct.
    // A failure here (a file that is not a database, a locked file) is left to the first
    // query, which reports it as before.
    sqlite3_exec(
        _db.get(), "PRAGMA journal_mode = WAL;",
        [](void* destino, int colunas, char** valores, char**) {
            if (colunas > 0 && valores[0] != nullptr) {
                *static_cast<std::string*>(destino) = valores[0];
            }
            return 0;
        },
        &_modoDiario, nullptr);
    sqlite3_exec(_db.get(), "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
}

void ConexaoSqlite::checkpointFinal() noexcept {
    // Closing the last connection checkpoints and removes the log by itself; doing it here
    // first, with the statements finalised, leaves the file whole even when another
    // process still has it open.
    if (_db && _modoDiario == "wal") {
        sqlite3_wal_checkpoint_v2(_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
}

ConexaoSqlite::~ConexaoSqlite() {
    _statements.clear();  // statements before the connection
    checkpointFinal();
}

void ConexaoSqlite::falhar(int codigo) const {
    // Extended result codes are on, so `codigo` already tells e.g. a UNIQUE from a FOREIGN KEY failure.
    throw DatabaseException(sqlite3_errmsg(_db.get()), codigo);
}

sqlite3_stmt* ConexaoSqlite::preparar(std::string_view sql, const Parametros& parametros) {
    auto it = _statements.find(std::string(sql));
    if (it == _statements.end()) {
        sqlite3_stmt* bruto = nullptr;
        const int rc = sqlite3_prepare_v3(_db.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &bruto, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(bruto);
            falhar(rc);
        }
        it = _statements.emplace(std::string(sql), Statement(bruto)).first;
    }
    sqlite3_stmt* stmt = it->second.get();
    for (std::size_t i = 0; i < parametros.size(); ++i) {
        const int posicao = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    rc = sqlite3_bind_null(stmt, posicao);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    rc = sqlite3_bind_int64(stmt, posicao, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    rc = sqlite3_bind_double(stmt, posicao, v);
                } else {
                    rc =
                        sqlite3_bind_text64(stmt, posicao, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                }
            },
            parametros[i]);
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            falhar(rc);
        }
    }
    return stmt;
}

int ConexaoSqlite::executar(std::string_view sql, const Parametros& parametros) {
    sqlite3_stmt* stmt = preparar(sql, parametros);
    Reiniciar reiniciar{stmt};
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
    }
    if (rc != SQLITE_DONE) {
        falhar(rc);
    }
    return sqlite3_changes(_db.get());
}

void ConexaoSqlite::executarScript(const std::string& sql) {
    char* erro = nullptr;
    const int rc = sqlite3_exec(_db.get(), sql.c_str(), nullptr, nullptr, &erro);
    if (rc != SQLITE_OK) {
        std::string mensagem = erro ? erro : sqlite3_errstr(rc);
        sqlite3_free(erro);
        throw DatabaseException(mensagem, sqlite3_extended_errcode(_db.get()));
    }
}

std::vector<LinhaDb> ConexaoSqlite::consultar(std::string_view sql, const Parametros& parametros) {
    sqlite3_stmt* stmt = preparar(sql, parametros);
    Reiniciar reiniciar{stmt};
    const auto nomes = nomesDasColunas(stmt);
    const int colunas = static_cast<int>(nomes->size());
    std::vector<LinhaDb> linhas;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<ValorDb> valores;
        valores.reserve(static_cast<std::size_t>(colunas));
        for (int i = 0; i < colunas; ++i) {
            valores.push_back(lerColuna(stmt, i));
        }
        linhas.emplace_back(nomes, std::move(valores));
    }
    if (rc != SQLITE_DONE) {
        falhar(rc);
    }
    return linhas;
}

void ConexaoSqlite::consultarCada(std::string_view sql, const Parametros& parametros,
                                  const std::function<void(const LinhaDb&)>& porLinha) {
    sqlite3_stmt* stmt = preparar(sql, parametros);
    Reiniciar reiniciar{stmt};
    const auto vista = LinhaDb::vista(nomesDasColunas(stmt), stmt);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        porLinha(vista);
    }
    if (rc != SQLITE_DONE) {
        falhar(rc);
    }
}

std::int64_t ConexaoSqlite::ultimoIdInserido() const {
    return sqlite3_last_insert_rowid(_db.get());
}

void ConexaoSqlite::copiarPara(const std::filesystem::path& destino) {
    sqlite3* bruto = nullptr;
    const int rcAbrir =
        sqlite3_open_v2(destino.c_str(), &bruto, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, FecharConexao> alvo(bruto);
    if (rcAbrir != SQLITE_OK) {
        throw DatabaseException(bruto ? sqlite3_errmsg(bruto) : sqlite3_errstr(rcAbrir), rcAbrir);
    }
    sqlite3_backup* copia = sqlite3_backup_init(alvo.get(), "main", _db.get(), "main");
    if (copia == nullptr) {
        throw DatabaseException(sqlite3_errmsg(alvo.get()), sqlite3_errcode(alvo.get()));
    }
    const int rcPasso = sqlite3_backup_step(copia, -1);
    const int rcFim = sqlite3_backup_finish(copia);
    if (rcPasso != SQLITE_DONE || rcFim != SQLITE_OK) {
        const int rc = rcPasso != SQLITE_DONE ? rcPasso : rcFim;
        throw DatabaseException(sqlite3_errmsg(alvo.get()), rc);
    }
}

int ConexaoSqlite::userVersion() {
    const auto linhas = consultar("PRAGMA user_version");
    return linhas.empty() ? 0 : linhas.front().ler<int>(0);
}

void ConexaoSqlite::definirUserVersion(int versao) {
    executarScript("PRAGMA user_version = " + std::to_string(versao) + ";");
}

std::vector<std::string> ConexaoSqlite::colunasDe(const std::string& tabela) {
    std::vector<std::string> nomes;
    for (const auto& linha : consultar("SELECT name FROM pragma_table_info(?)", {tabela})) {
        nomes.push_back(linha.ler<std::string>(0));
    }
    return nomes;
}

}  // namespace quenora
