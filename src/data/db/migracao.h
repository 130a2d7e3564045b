#pragma once

#include <map>
#include <string>

#include "data/db/conexao_sqlite.h"
#include "data/db/tables.h"

namespace quenora {

// Creates a new database file or brings an older one to the current schema, keeping its rows.
class Migracao {
  public:
    static constexpr int kVersaoAtual = 25;
    static constexpr const char* kMensagemVersaoMaisNova =
        "Este banco foi criado por uma versão mais nova do Quenora. Atualize o Quenora para abri-lo; o "
        "arquivo não foi alterado.";

    // Runs on a freshly opened connection, before any other statement. A file of a newer schema
    // is refused (DatabaseException kMensagemVersaoMaisNova) before anything is written to it.
    static void executar(ConexaoSqlite& conexao);

    static void _createIndexes(ConexaoSqlite& conexao);
    static void _createIndexesFase2(ConexaoSqlite& conexao);

  private:
    static void criarTudo(ConexaoSqlite& conexao);
    static void atualizarDe(ConexaoSqlite& conexao, int versao);
    // ALTER TABLE ... ADD COLUMN with the current definition; nothing when the column
    // already exists (a rebuild of an old file may have brought it in already).
    static void adicionarColuna(ConexaoSqlite& conexao, const TabelaDef& tabela, const std::string& coluna);
    // Brings a table to its current definition keeping its rows. Columns given in
    // `preenchimentos` are filled with that SQL expression instead of copied.
    static void reconstruirTabela(ConexaoSqlite& conexao, const TabelaDef& tabela,
                                  const std::map<std::string, std::string>& preenchimentos = {});
};

}  // namespace quenora
