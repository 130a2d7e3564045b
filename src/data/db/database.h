#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/app_logger.h"
#include "data/db/tables.h"
#include "data/db/valor_db.h"

namespace quenora {

class ConexaoSqlite;
struct RegistroWatches;

// A live query's subscription; cancelled when destroyed (or by cancelar()).
class Observacao {
  public:
    Observacao() = default;
    Observacao(Observacao&& outra) noexcept;
    Observacao& operator=(Observacao&& outra) noexcept;
    Observacao(const Observacao&) = delete;
    Observacao& operator=(const Observacao&) = delete;
    ~Observacao() { cancelar(); }

    void cancelar() noexcept;

  private:
    friend class AppDatabase;
    Observacao(std::weak_ptr<RegistroWatches> registro, std::uint64_t id)
        : _registro(std::move(registro)), _id(id) {}

    std::weak_ptr<RegistroWatches> _registro;
    std::uint64_t _id = 0;
};

// The application's one SQLite database. Opens (creating or upgrading) the file on the first
// query. Thread-safe: one connection behind a recursive mutex; statements run one at a time
// in the order they take the lock, and a transaction holds it from BEGIN to COMMIT/ROLLBACK.
// Writes through the table operations (insert, update, remove) wake the watches on the
// tables written; raw statements (execute) do not.
class AppDatabase {
  public:
    static constexpr int schemaVersion = 16;
    static constexpr const char* kNomeArquivo = "quenora.sqlite";

    explicit AppDatabase(std::filesystem::path arquivo, std::shared_ptr<AppLogger> logger = nullptr);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // "quenora.sqlite" in the documents folder.
    static std::filesystem::path arquivoPadrao();

    const std::filesystem::path& arquivo() const noexcept { return _arquivo; }

    // Opens the file now (creating or upgrading it); later calls do nothing.
    void abrir();

    // A consistent snapshot of the database into the new file `destino` while the app runs
    // (SQLite's online backup, under the connection's lock).
    void copiarPara(const std::filesystem::path& destino);

    const TabelaDef& empresas() const { return tabelas::empresas(); }
    const TabelaDef& certificadoMeta() const { return tabelas::certificadoMeta(); }
    const TabelaDef& tomadores() const { return tabelas::tomadores(); }
    const TabelaDef& servicos() const { return tabelas::servicos(); }
    const TabelaDef& notas() const { return tabelas::notas(); }
    const TabelaDef& notaEventos() const { return tabelas::notaEventos(); }
    const TabelaDef& exportacoes() const { return tabelas::exportacoes(); }
    const TabelaDef& exportacaoNotas() const { return tabelas::exportacaoNotas(); }
    const TabelaDef& logEntries() const { return tabelas::logEntries(); }
    const TabelaDef& sincronizacaoNsu() const { return tabelas::sincronizacaoNsu(); }
    const TabelaDef& sincronizacaoPendencias() const { return tabelas::sincronizacaoPendencias(); }
    const TabelaDef& backupConfig() const { return tabelas::backupConfig(); }

    // Reads with positional parameters (?).
    std::vector<LinhaDb> select(std::string_view sql, const Parametros& parametros = {});
    std::optional<LinhaDb> selectUm(std::string_view sql, const Parametros& parametros = {});
    // Streams the rows: `porLinha` gets a view of each row, read straight from SQLite (no row
    // copies; the view is valid only during the call). For large lists. The callback must not
    // run the same SQL text again.
    void selectCada(std::string_view sql, const Parametros& parametros,
                    const std::function<void(const LinhaDb&)>& porLinha);

    // Table operations: check column lengths first (ValidationException naming the field,
    // nothing written), then write, then wake the watches of the table.
    std::int64_t insert(const TabelaDef& tabela, const ValoresColunas& valores);
    int update(const TabelaDef& tabela, const ValoresColunas& valores, std::string_view where,
               const Parametros& parametros = {});
    int remove(const TabelaDef& tabela, std::string_view where, const Parametros& parametros = {});

    // Raw statement: returns the rows changed; wakes no watch.
    int execute(std::string_view sql, const Parametros& parametros = {});

    // Runs `acao` in one transaction (BEGIN IMMEDIATE); a call inside another transaction
    // joins it as a savepoint. Any exception rolls back what `acao` wrote (the whole
    // transaction for the outermost call) and propagates.
    template <class F>
    auto transaction(F&& acao) -> decltype(acao()) {
        std::unique_lock trava(_mutex);
        iniciarTransacao();
        try {
            if constexpr (std::is_void_v<decltype(acao())>) {
                acao();
                concluirTransacao();
            } else {
                auto resultado = acao();
                concluirTransacao();
                return resultado;
            }
        } catch (...) {
            desfazerTransacao();
            throw;
        }
    }

    // A live query: runs `consulta` now and calls `assinante` with its result, then again
    // after every write through the table operations to any of `tabelas` (or at the commit
    // of the transaction that wrote), only when the result differs from the last one.
    template <class R>
    [[nodiscard]] Observacao watch(std::vector<std::string> tabelasLidas, std::function<R()> consulta,
                                   std::function<void(const R&)> assinante) {
        auto ultimo = std::make_shared<std::optional<R>>();
        auto verificar = [consulta = std::move(consulta), assinante = std::move(assinante), ultimo] {
            R atual = consulta();
            if (*ultimo && **ultimo == atual) {
                return;
            }
            *ultimo = atual;
            assinante(atual);
        };
        return registrarWatch(std::move(tabelasLidas), std::move(verificar));
    }

  private:
    ConexaoSqlite& conexao();
    void verificarComprimentos(const TabelaDef& tabela, const ValoresColunas& valores) const;
    void tabelaEscrita(const std::string& tabela);
    void acordarWatches(const std::set<std::string>& tabelasEscritas);
    Observacao registrarWatch(std::vector<std::string> tabelas, std::function<void()> verificar);

    void iniciarTransacao();
    void concluirTransacao();
    void desfazerTransacao() noexcept;

    std::filesystem::path _arquivo;
    std::shared_ptr<AppLogger> _logger;
    std::recursive_mutex _mutex;
    std::unique_ptr<ConexaoSqlite> _conexao;
    std::optional<std::pair<std::string, int>> _falhaAoAbrir;
    int _profundidadeTransacao = 0;
    std::set<std::string> _escritasNaTransacao;
    std::shared_ptr<RegistroWatches> _watches;
};

}  // namespace quenora
