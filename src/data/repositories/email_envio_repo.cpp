/*
 * Persists the mail outbox and moves its rows through their states. registrar adds a row that is
 * due at once, vencidos lists the rows that can be tried, and reservar claims one for a limited
 * time and counts the attempt. The sender then ends the attempt with concluir, adiar or falhar,
 * each of which also releases the claim. Reads go through listar and lerEnvio, so they share one
 * column order.
 */
#include "data/repositories/email_envio_repo.h"

#include <utility>

namespace quenora {

namespace {

// lerEnvio reads these columns by position, so both must change together. The trailing space lets
// listar append its WHERE clause directly.
constexpr const char* kColunas =
    "SELECT \"id\", \"nota_id\", \"tipo\", \"destinatarios\", \"message_id\", \"status\", \"tentativas\", "
    "\"proxima_tentativa\", \"reservado_ate\", \"ultimo_erro\", \"criado_em\", \"enviado_em\" FROM "
    "\"email_envios\" ";

// Addresses cannot hold a comma once checked, so a comma list is unambiguous.
std::string juntar(const std::vector<std::string>& enderecos) {
    std::string texto;
    for (const auto& e : enderecos) {
        texto += (texto.empty() ? "" : ",") + e;
    }
    return texto;
}

// Reverses juntar. For "a,b" the first pass finds the comma at 1, takes "a" and moves inicio to 2;
// the second finds no comma, takes "b" and stops. Empty text gives an empty list, not a list with
// one empty string.
std::vector<std::string> separar(const std::string& texto) {
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    while (inicio <= texto.size() && !texto.empty()) {
        const auto fim = texto.find(',', inicio);
        partes.push_back(texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
        if (fim == std::string::npos) {
            break;
        }
        inicio = fim + 1;
    }
    return partes;
}

// Times are stored as whole seconds since the epoch. A stored 0 becomes the epoch itself, which is
// how a released row reads in reservadoAte: a hold that ended long ago.
DataHora segundos(std::int64_t valor) {
    return DataHora{std::chrono::seconds{valor}};
}

EmailEnvio lerEnvio(const LinhaDb& l) {
    EmailEnvio e;
    e.id = l.ler<std::int64_t>(0);
    e.notaId = l.ler<std::int64_t>(1);
    e.tipo = static_cast<TipoEnvioEmail>(l.ler<int>(2));
    e.destinatarios = separar(l.ler<std::string>(3));
    e.messageId = l.ler<std::string>(4);
    e.status = static_cast<StatusEnvioEmail>(l.ler<int>(5));
    e.tentativas = l.ler<int>(6);
    e.proximaTentativa = segundos(l.ler<std::int64_t>(7));
    e.reservadoAte = segundos(l.ler<std::int64_t>(8));
    e.ultimoErro = l.ler<std::optional<std::string>>(9);
    e.criadoEm = segundos(l.ler<std::int64_t>(10));
    if (const auto enviado = l.ler<std::optional<std::int64_t>>(11)) {
        e.enviadoEm = segundos(*enviado);
    }
    return e;
}

}  // namespace

EmailEnvioRepo::EmailEnvioRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

EmailEnvio EmailEnvioRepo::registrar(std::int64_t notaId, TipoEnvioEmail tipo,
                                     const std::vector<std::string>& destinatarios,
                                     const std::string& messageId, DataHora agora) {
    const auto id = _db->insert(tabelas::emailEnvios(), {{"nota_id", notaId},
                                                         {"tipo", std::int64_t{static_cast<int>(tipo)}},
                                                         {"destinatarios", juntar(destinatarios)},
                                                         {"message_id", messageId},
                                                         {"criado_em", paraValorDb(agora)},
                                                         {"proxima_tentativa", paraValorDb(agora)}});
    // Reading the row back fills in the columns the insert did not set, such as status and
    // tentativas.
    return *obter(id);
}

std::optional<EmailEnvio> EmailEnvioRepo::obter(std::int64_t id) {
    const auto linhas = listar("WHERE \"id\" = ?", {id});
    return linhas.empty() ? std::nullopt : std::optional(linhas.front());
}

// The check and the claim share one transaction, so the state that was checked is the state being
// claimed. The hold ends exactly at its time: with reservadoAte at 100, a call at 99 is refused
// and one at 100 succeeds, the same boundary vencidos uses.
bool EmailEnvioRepo::reservar(std::int64_t id, DataHora agora, DataHora ate) {
    return _db->transaction([&] {
        const auto envio = obter(id);
        if (!envio || envio->status != StatusEnvioEmail::pendente || envio->reservadoAte > agora) {
            return false;
        }
        // The attempt is counted when it starts, so one cut short by a crash still counts.
        _db->update(
            tabelas::emailEnvios(),
            {{"reservado_ate", paraValorDb(ate)}, {"tentativas", std::int64_t{envio->tentativas + 1}}},
            "\"id\" = ?", {id});
        return true;
    });
}

// Unlike adiar and falhar, this does not require a pending status: a delivered message is recorded
// as sent even if the row was marked failed meanwhile.
void EmailEnvioRepo::concluir(std::int64_t id, DataHora agora) {
    _db->update(tabelas::emailEnvios(),
                {{"status", std::int64_t{static_cast<int>(StatusEnvioEmail::enviado)}},
                 {"enviado_em", paraValorDb(agora)},
                 {"reservado_ate", std::int64_t{0}},
                 {"ultimo_erro", ValorDb{}}},
                "\"id\" = ?", {id});
}

// Leaves the status pending, so vencidos returns the row again once proximaTentativa arrives. The
// status condition keeps a late error from touching a row already sent or failed.
void EmailEnvioRepo::adiar(std::int64_t id, const std::string& erro, DataHora proximaTentativa) {
    _db->update(tabelas::emailEnvios(),
                {{"proxima_tentativa", paraValorDb(proximaTentativa)},
                 {"reservado_ate", std::int64_t{0}},
                 {"ultimo_erro", erro}},
                "\"id\" = ? AND \"status\" = 0", {id});
}

// Ends the retries: vencidos and reservar accept only pending rows, and no method here sets a row
// back to pending.
void EmailEnvioRepo::falhar(std::int64_t id, const std::string& erro) {
    _db->update(tabelas::emailEnvios(),
                {{"status", std::int64_t{static_cast<int>(StatusEnvioEmail::falhou)}},
                 {"reservado_ate", std::int64_t{0}},
                 {"ultimo_erro", erro}},
                "\"id\" = ? AND \"status\" = 0", {id});
}

// One value fills both placeholders, for the due time and the hold. A row whose sender died shows
// up again by itself once its hold runs out.
std::vector<EmailEnvio> EmailEnvioRepo::vencidos(DataHora agora) {
    const auto s = paraValorDb(agora);
    return listar(
        "WHERE \"status\" = 0 AND \"proxima_tentativa\" <= ? AND \"reservado_ate\" <= ? ORDER BY \"id\"",
        {s, s});
}

std::vector<EmailEnvio> EmailEnvioRepo::daNota(std::int64_t notaId) {
    return listar("WHERE \"nota_id\" = ? ORDER BY \"id\" DESC", {notaId});
}

// The where text is joined to the SQL as it stands, so it must be fixed text, with the values
// passed through parametros.
std::vector<EmailEnvio> EmailEnvioRepo::listar(const std::string& where, const Parametros& parametros) {
    std::vector<EmailEnvio> lista;
    for (const auto& linha : _db->select(std::string(kColunas) + where, parametros)) {
        lista.push_back(lerEnvio(linha));
    }
    return lista;
}

}  // namespace quenora
