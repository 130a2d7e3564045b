/*
 * Runs queries, table writes and transactions through one SQLite connection, opened and migrated
 * on first use, under one recursive mutex. Insert and update check text lengths, build their SQL
 * from the table definition and report the written table to tabelaEscrita. Outside a transaction
 * that wakes the affected watches at once; inside one the table names are collected until the
 * outermost commit, and a full rollback drops them. Watches live in a registry with its own mutex,
 * which is taken after the connection's mutex when both are needed and is not held while watch
 * callbacks run.
 */
#include "data/db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "core/errors/app_exception.h"
#include "data/db/conexao_sqlite.h"
#include "data/db/migracao.h"
#include "platform/arquivos_privados.h"
#include "platform/configuracoes.h"

namespace quenora {

// The database owns this registry through a shared_ptr and each Observacao holds a weak_ptr to it,
// so a subscription may outlive the database and still be cancelled without harm.
struct RegistroWatches {
    struct Entrada {
        std::uint64_t id;
        std::vector<std::string> tabelas;
        std::shared_ptr<std::function<void()>> verificar;
        // Shared with the copies acordarWatches takes, so cancelling a watch also reaches a round
        // of wake-ups already under way.
        std::shared_ptr<std::atomic<bool>> ativa;
    };

    std::mutex mutex;
    // Starts at 1 because an id of 0 in Observacao means no subscription.
    std::uint64_t proximoId = 1;
    std::vector<Entrada> entradas;

    void remover(std::uint64_t id) {
        std::lock_guard trava(mutex);
        const auto it =
            std::find_if(entradas.begin(), entradas.end(), [id](const auto& e) { return e.id == id; });
        if (it != entradas.end()) {
            it->ativa->store(false);
            entradas.erase(it);
        }
    }
};

namespace {

// Length in characters (UTF-8 code points), as the user counts them.
std::size_t comprimentoEmCaracteres(const std::string& texto) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 and they
    // are not counted. "ação" has 6 bytes, two of them continuation bytes, and counts as 4.
    return static_cast<std::size_t>(std::count_if(
        texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Expects a column with at least one limit. The equal-limits case must come before the range case,
// or a 14 to 14 limit would read "entre 14 e 14"; the last return is reached with only a minimum
// set.
std::string mensagemComprimento(const ColunaDef& coluna) {
    const int min = coluna.comprimentoMinimo.value_or(0);
    const int max = coluna.comprimentoMaximo.value_or(0);
    if (coluna.comprimentoMinimo && coluna.comprimentoMaximo && min == max) {
        return "O campo " + coluna.campo + " deve ter exatamente " + std::to_string(max) + " caracteres.";
    }
    if (coluna.comprimentoMinimo && coluna.comprimentoMaximo) {
        return "O campo " + coluna.campo + " deve ter entre " + std::to_string(min) + " e " +
               std::to_string(max) + " caracteres.";
    }
    if (coluna.comprimentoMaximo) {
        return "O campo " + coluna.campo + " deve ter no máximo " + std::to_string(max) + " caracteres.";
    }
    return "O campo " + coluna.campo + " deve ter no mínimo " + std::to_string(min) + " caracteres.";
}

// SQLite's own text ("unable to open database file", "file is not a database") goes to the
// log; the user reads what happened to the file in Portuguese.
std::string mensagemDeAbertura(const std::filesystem::path& arquivo, const DatabaseException& erro) {
    // The migration's message for a newer database is already written for the user, so it passes
    // through without the prefix.
    if (erro.message() == Migracao::kMensagemVersaoMaisNova) {
        return erro.message();
    }
    const std::string inicio = "Não foi possível abrir o banco de dados " + arquivo.string() + ": ";
    // Extended result codes carry the primary code in their low byte: SQLITE_IOERR_READ is 266,
    // and 266 & 0xff is 10, SQLITE_IOERR. Without the mask such codes would fall to the default
    // text.
    switch (erro.codigoSqlite() & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return inicio + "o arquivo não é um banco do Quenora ou está danificado.";
        case SQLITE_CANTOPEN:
            return inicio + "o arquivo ou a pasta não existe, não é acessível ou é uma pasta.";
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return inicio + "sem permissão para gravar no arquivo ou na pasta.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return inicio + "o arquivo está em uso por outro programa. Tente novamente em instantes.";
        case SQLITE_FULL:
            return inicio + "o disco está cheio.";
        case SQLITE_IOERR:
            return inicio + "erro de leitura ou gravação no disco.";
        default:
            return inicio + "erro inesperado do banco (detalhe no registro de diagnóstico).";
    }
}

}  // namespace

// The source's id becomes 0, so its destructor does not cancel the subscription that has just
// moved here.
Observacao::Observacao(Observacao&& outra) noexcept
    : _registro(std::move(outra._registro)), _id(std::exchange(outra._id, 0)) {}

Observacao& Observacao::operator=(Observacao&& outra) noexcept {
    // Without this test a self-assignment would cancel the very subscription it should keep.
    if (this != &outra) {
        cancelar();
        _registro = std::move(outra._registro);
        _id = std::exchange(outra._id, 0);
    }
    return *this;
}

void Observacao::cancelar() noexcept {
    // The lock fails once the database and its registry are gone; clearing both fields afterwards
    // makes a second call do nothing.
    if (auto registro = _registro.lock(); registro && _id != 0) {
        registro->remover(_id);
    }
    _registro.reset();
    _id = 0;
}

AppDatabase::AppDatabase(std::filesystem::path arquivo, std::shared_ptr<AppLogger> logger)
    : _arquivo(std::move(arquivo)),
      _logger(logger ? std::move(logger) : std::make_shared<AppLogger>()),
      _watches(std::make_shared<RegistroWatches>()) {}

// Defined here because the unique_ptr member needs the complete ConexaoSqlite to destroy it, and
// the header only declares that class.
AppDatabase::~AppDatabase() = default;

std::filesystem::path AppDatabase::arquivoPadrao() {
    return configuracoes::pastaDocumentos() / kNomeArquivo;
}

ConexaoSqlite& AppDatabase::conexao() {
    // Caller holds _mutex.
    if (_conexao) {
        return *_conexao;
    }
    if (_falhaAoAbrir) {
        // A file that could not be created or upgraded fails every later query too.
        throw DatabaseException(_falhaAoAbrir->first, _falhaAoAbrir->second);
    }
    try {
        // Stays local until the migration succeeds: if it throws, the connection closes and
        // _conexao remains null, so no query runs on a half-upgraded schema.
        auto nova = std::make_unique<ConexaoSqlite>(_arquivo);
        Migracao::executar(*nova);
        if (nova->modoDiario() != "wal") {
            _logger->info("[AppDatabase] log de escrita indisponível em " + _arquivo.string() +
                          "; diário de reversão em uso (" + nova->modoDiario() + ")");
        }
        _conexao = std::move(nova);
        // Opening the database is where the app and the command line both start: the moment to
        // clear what killed writes left beside it (the documents folder holds the database).
        if (_arquivo.has_parent_path()) {
            arquivos_privados::removerTemporariosAbandonados(_arquivo.parent_path());
        }
    } catch (const DatabaseException& erro) {
        _logger->error("[AppDatabase] falha ao abrir " + _arquivo.string(), erro);
        // Keeps the full extended code next to the user's text, so later calls throw the same pair
        // without trying the file again. Other exception types are not remembered, and the next
        // call tries to open again.
        _falhaAoAbrir = {mensagemDeAbertura(_arquivo, erro), erro.codigoSqlite()};
        throw DatabaseException(_falhaAoAbrir->first, _falhaAoAbrir->second);
    }
    return *_conexao;
}

void AppDatabase::abrir() {
    std::lock_guard trava(_mutex);
    conexao();
}

void AppDatabase::copiarPara(const std::filesystem::path& destino) {
    std::lock_guard trava(_mutex);
    conexao().copiarPara(destino);
}

std::vector<LinhaDb> AppDatabase::select(std::string_view sql, const Parametros& parametros) {
    std::lock_guard trava(_mutex);
    return conexao().consultar(sql, parametros);
}

void AppDatabase::selectCada(std::string_view sql, const Parametros& parametros,
                             const std::function<void(const LinhaDb&)>& porLinha) {
    // Held until the last row, so other threads wait for the whole walk. The callback may run
    // other queries on this thread because the mutex is recursive; repeating the same SQL would
    // rebind the cached statement being stepped.
    std::lock_guard trava(_mutex);
    conexao().consultarCada(sql, parametros, porLinha);
}

std::optional<LinhaDb> AppDatabase::selectUm(std::string_view sql, const Parametros& parametros) {
    // Reads the whole result before keeping the first row, so a query that can match many rows
    // costs less with its own LIMIT.
    auto linhas = select(sql, parametros);
    if (linhas.empty()) {
        return std::nullopt;
    }
    return std::move(linhas.front());
}

void AppDatabase::verificarComprimentos(const TabelaDef& tabela, const ValoresColunas& valores) const {
    for (const auto& [nome, valor] : valores) {
        const ColunaDef* coluna = tabela.coluna(nome);
        const auto* texto = std::get_if<std::string>(&valor);
        // Unknown columns, non-text values such as null, and columns without limits are skipped.
        // Limits are inclusive: with a maximum of 14, 14 characters pass and 15 throw.
        if (coluna == nullptr || texto == nullptr ||
            (!coluna->comprimentoMinimo && !coluna->comprimentoMaximo)) {
            continue;
        }
        const auto n = comprimentoEmCaracteres(*texto);
        const bool curto =
            coluna->comprimentoMinimo && n < static_cast<std::size_t>(*coluna->comprimentoMinimo);
        const bool longo =
            coluna->comprimentoMaximo && n > static_cast<std::size_t>(*coluna->comprimentoMaximo);
        if (curto || longo) {
            throw ValidationException(mensagemComprimento(*coluna), {.field = coluna->campo});
        }
    }
}

std::int64_t AppDatabase::insert(const TabelaDef& tabela, const ValoresColunas& dados) {
    verificarComprimentos(tabela, dados);
    const ValoresColunas valores = tabela.comDerivadas(dados);
    std::string sql = "INSERT INTO \"" + tabela.nome + "\"";
    Parametros parametros;
    if (valores.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::string colunas;
        std::string marcadores;
        // Names and values are added in the same pass, so the nth marker matches the nth
        // parameter. Columns a and b give ("a", "b") VALUES (?, ?).
        for (const auto& [nome, valor] : valores) {
            colunas += (colunas.empty() ? "\"" : ", \"") + nome + "\"";
            marcadores += marcadores.empty() ? "?" : ", ?";
            parametros.push_back(valor);
        }
        sql += " (" + colunas + ") VALUES (" + marcadores + ")";
    }
    // One lock covers the insert and the reading of its row id; otherwise another thread's insert
    // could come between them and its id be returned.
    std::lock_guard trava(_mutex);
    auto& c = conexao();
    c.executar(sql, parametros);
    const auto id = c.ultimoIdInserido();
    tabelaEscrita(tabela.nome);
    return id;
}

int AppDatabase::update(const TabelaDef& tabela, const ValoresColunas& dados, std::string_view where,
                        const Parametros& parametros) {
    verificarComprimentos(tabela, dados);
    const ValoresColunas valores = tabela.comDerivadas(dados);
    // An UPDATE with an empty SET list is not valid SQL, so nothing to change returns 0 without
    // opening the database.
    if (valores.empty()) {
        return 0;
    }
    std::string sql = "UPDATE \"" + tabela.nome + "\" SET ";
    Parametros todos;
    bool primeiro = true;
    for (const auto& [nome, valor] : valores) {
        sql += (primeiro ? "\"" : ", \"") + nome + "\" = ?";
        primeiro = false;
        todos.push_back(valor);
    }
    sql += " WHERE ";
    sql += where;
    // Markers bind by position and SET comes before WHERE, so the caller's parameters go last:
    // with two columns set, the first WHERE marker is parameter 3.
    todos.insert(todos.end(), parametros.begin(), parametros.end());
    std::lock_guard trava(_mutex);
    const int alteradas = conexao().executar(sql, todos);
    // SQLite counts matched rows even when their values stay the same, so watches may be woken by
    // such a write; their own comparison then keeps the subscriber quiet.
    if (alteradas > 0) {
        tabelaEscrita(tabela.nome);
    }
    return alteradas;
}

int AppDatabase::remove(const TabelaDef& tabela, std::string_view where, const Parametros& parametros) {
    std::string sql = "DELETE FROM \"" + tabela.nome + "\" WHERE ";
    // The condition is joined as SQL text and must not be empty, since a bare WHERE is a syntax
    // error. Values belong in the parameters.
    sql += where;
    std::lock_guard trava(_mutex);
    const int removidas = conexao().executar(sql, parametros);
    if (removidas > 0) {
        tabelaEscrita(tabela.nome);
    }
    return removidas;
}

int AppDatabase::execute(std::string_view sql, const Parametros& parametros) {
    std::lock_guard trava(_mutex);
    return conexao().executar(sql, parametros);
}

void AppDatabase::tabelaEscrita(const std::string& tabela) {
    // Caller holds _mutex.
    if (_profundidadeTransacao > 0) {
        _escritasNaTransacao.insert(tabela);
        return;
    }
    acordarWatches({tabela});
}

void AppDatabase::acordarWatches(const std::set<std::string>& tabelasEscritas) {
    // Caller holds _mutex, so watches see the state right after the write, and their
    // subscribers are told in the order of the writes.
    std::vector<RegistroWatches::Entrada> afetadas;
    {
        // Entries are copied so that this non-recursive mutex is free before the callbacks run; a
        // callback that cancels or registers a watch takes it again and would otherwise deadlock.
        std::lock_guard trava(_watches->mutex);
        for (const auto& entrada : _watches->entradas) {
            const bool le = std::any_of(entrada.tabelas.begin(), entrada.tabelas.end(),
                                        [&](const std::string& t) { return tabelasEscritas.count(t) > 0; });
            if (le) {
                afetadas.push_back(entrada);
            }
        }
    }
    for (const auto& entrada : afetadas) {
        // An earlier callback in this round may have cancelled this watch after the copy was made.
        if (!entrada.ativa->load()) {
            continue;
        }
        try {
            (*entrada.verificar)();
        } catch (const std::exception& erro) {
            // A failing watch must not fail the write that woke it.
            _logger->error("[AppDatabase] watch falhou", erro);
        }
    }
}

Observacao AppDatabase::registrarWatch(std::vector<std::string> tabelas, std::function<void()> verificar) {
    auto funcao = std::make_shared<std::function<void()>>(std::move(verificar));
    std::uint64_t id = 0;
    // Held from the first run until the entry is stored, so no write through this database can
    // fall between the first value and the registration. If the first run throws, nothing has been
    // registered.
    std::lock_guard trava(_mutex);
    (*funcao)();  // the first value, at once; a failing query fails the watch call
    {
        std::lock_guard travaRegistro(_watches->mutex);
        id = _watches->proximoId++;
        _watches->entradas.push_back(
            {id, std::move(tabelas), funcao, std::make_shared<std::atomic<bool>>(true)});
    }
    return Observacao(_watches, id);
}

void AppDatabase::iniciarTransacao() {
    // Caller holds _mutex.
    if (_profundidadeTransacao == 0) {
        conexao().executar("BEGIN IMMEDIATE");
        _escritasNaTransacao.clear();
    } else {
        // A nested call can fail alone: its writes are undone, the outer transaction's kept.
        conexao().executar("SAVEPOINT aninhada");
    }
    // Raised only after the statement succeeds, so a failed BEGIN leaves the depth at 0. An
    // outermost call goes from 0 to 1, a call nested in it from 1 to 2.
    ++_profundidadeTransacao;
}

void AppDatabase::concluirTransacao() {
    if (_profundidadeTransacao > 1) {
        // SQLite matches the most recent savepoint of that name, so one name serves every nesting
        // level.
        conexao().executar("RELEASE aninhada");
        --_profundidadeTransacao;
        return;
    }
    // If the commit throws, the depth is still 1 and transaction() goes on to roll back.
    conexao().executar("COMMIT");
    _profundidadeTransacao = 0;
    // Depth and set are reset before the watches wake, since a callback may write or begin a
    // transaction of its own, which clears the set.
    const auto escritas = std::exchange(_escritasNaTransacao, {});
    if (!escritas.empty()) {
        acordarWatches(escritas);
    }
}

void AppDatabase::desfazerTransacao() noexcept {
    if (_profundidadeTransacao > 1) {
        // Tables noted by the undone call stay in the set; the outer commit may then recheck a
        // watch whose result has not changed.
        --_profundidadeTransacao;
        try {
            // ROLLBACK TO undoes the writes but leaves the savepoint on the stack; the RELEASE
            // after it removes it.
            _conexao->executar("ROLLBACK TO aninhada");
            _conexao->executar("RELEASE aninhada");
        } catch (const std::exception& erro) {
            // SQLite may have rolled the whole transaction back already; the outer call fails.
            _logger->error("[AppDatabase] rollback to savepoint", erro);
        }
        return;
    }
    // Reset before the ROLLBACK, so the next transaction starts from depth 0 even if that
    // statement fails. Errors are logged, not thrown, so the caller receives the exception that
    // caused the rollback.
    _profundidadeTransacao = 0;
    _escritasNaTransacao.clear();
    try {
        if (_conexao) {
            _conexao->executar("ROLLBACK");
        }
    } catch (const std::exception& erro) {
        // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
        _logger->error("[AppDatabase] rollback", erro);
    }
}

}  // namespace quenora
