/*
 * Registers db migrate, which opens the default database and reports its path, schema version and
 * table and index counts.
 */
#include "comandos.h"
#include "data/db/database.h"

namespace quenora::cli {

void registrarComandosDb(CLI::App& app) {
    auto* db = app.add_subcommand("db", "Banco de dados local");
    db->require_subcommand(1);
    auto* migrate = db->add_subcommand("migrate", "Cria ou atualiza o banco de dados na pasta de documentos");
    aoExecutar(*migrate, [] {
        AppDatabase banco(AppDatabase::arquivoPadrao());
        banco.abrir();
        const auto versao = banco.selectUm("PRAGMA user_version")->ler<int>(0);
        const auto tabelas =
            banco
                .selectUm(
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
                ->ler<int>(0);
        // SQLite stores a null sql for the indexes it creates itself for UNIQUE and PRIMARY KEY
        // constraints, so those are not counted.
        const auto indices =
            banco.selectUm("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
                ->ler<int>(0);
        return nlohmann::ordered_json{{"arquivo", banco.arquivo().string()},
                                      {"versao", versao},
                                      {"tabelas", tabelas},
                                      {"indices", indices}};
    });
}

}  // namespace quenora::cli
