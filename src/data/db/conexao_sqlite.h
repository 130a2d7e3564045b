#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/db/valor_db.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quenora {

// Owns one SQLite connection and its prepared statements. Not thread-safe by itself:
// AppDatabase serialises every call. Failures are DatabaseException.
class ConexaoSqlite {
  public:
    explicit ConexaoSqlite(const std::filesystem::path& arquivo);
    ~ConexaoSqlite();
    ConexaoSqlite(const ConexaoSqlite&) = delete;
    ConexaoSqlite& operator=(const ConexaoSqlite&) = delete;

    // One statement with positional parameters; returns the rows changed.
    int executar(std::string_view sql, const Parametros& parametros = {});
    // Several statements without parameters (DDL).
    void executarScript(const std::string& sql);
    std::vector<LinhaDb> consultar(std::string_view sql, const Parametros& parametros = {});
    // Calls `porLinha` with a view of each row, without copying the rows first.
    void consultarCada(std::string_view sql, const Parametros& parametros,
                       const std::function<void(const LinhaDb&)>& porLinha);
    // Reads one column of a statement's current row (the views of LinhaDb).
    static ValorDb lerColuna(sqlite3_stmt* stmt, int i);
    std::int64_t ultimoIdInserido() const;

    // Switches to the write-ahead log where the folder allows it. Not done on opening: it
    // rewrites the file's header, and a file that will be refused must stay as it was.
    void usarLogDeEscrita();

    // A consistent copy of the whole database into the new file `destino`, through SQLite's
    // online backup (a file copy of a live database may catch a half-written page).
    void copiarPara(const std::filesystem::path& destino);

    int userVersion();
    void definirUserVersion(int versao);
    std::vector<std::string> colunasDe(const std::string& tabela);

    // The journal in use: "wal", or SQLite's rollback journal ("delete") where no log could
    // be used.
    const std::string& modoDiario() const noexcept { return _modoDiario; }

  private:
    struct FinalizarStatement {
        void operator()(sqlite3_stmt* stmt) const noexcept;
    };
    struct FecharConexao {
        void operator()(sqlite3* db) const noexcept;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, FinalizarStatement>;

    sqlite3_stmt* preparar(std::string_view sql, const Parametros& parametros);
    [[noreturn]] void falhar(int codigo) const;
    void checkpointFinal() noexcept;

    std::unique_ptr<sqlite3, FecharConexao> _db;
    std::unordered_map<std::string, Statement> _statements;
    std::string _modoDiario;
};

}  // namespace quenora
