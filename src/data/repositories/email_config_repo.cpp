/*
 * Loads and stores each company's mail settings as one row keyed by empresa_id. A company without
 * a row reads as nullopt, and saving updates the row or inserts it when there was none.
 */
#include "data/repositories/email_config_repo.h"

#include <utility>

#include "data/repositories/fonte_agora.h"

namespace quenora {

EmailConfigRepo::EmailConfigRepo(std::shared_ptr<AppDatabase> db) : _db(std::move(db)) {}

std::optional<EmailConfig> EmailConfigRepo::obter(std::int64_t empresaId) {
    const auto linha = _db->selectUm(
        "SELECT \"servidor\", \"porta\", \"seguranca\", \"usuario\", \"remetente_nome\", "
        "\"remetente_email\", "
        "\"responder_para\", \"assunto_modelo\", \"corpo_modelo\", \"envio_automatico\" FROM "
        "\"email_config\" "
        "WHERE \"empresa_id\" = ?",
        {empresaId});
    if (!linha) {
        return std::nullopt;
    }
    EmailConfig c;
    c.empresaId = empresaId;
    // The indexes follow the column order of the SELECT above; a column added in the middle shifts
    // every index after it.
    c.servidor = linha->ler<std::string>(0);
    c.porta = linha->ler<int>(1);
    // The table holds the enum's number, so renumbering SegurancaSmtp would change the meaning of
    // rows already saved.
    c.seguranca = static_cast<SegurancaSmtp>(linha->ler<int>(2));
    c.usuario = linha->ler<std::optional<std::string>>(3);
    c.remetenteNome = linha->ler<std::string>(4);
    c.remetenteEmail = linha->ler<std::string>(5);
    c.responderPara = linha->ler<std::optional<std::string>>(6);
    c.assuntoModelo = linha->ler<std::string>(7);
    c.corpoModelo = linha->ler<std::string>(8);
    c.envioAutomatico = linha->ler<bool>(9);
    return c;
}

void EmailConfigRepo::salvar(const EmailConfig& c) {
    _db->transaction([&] {
        // All settings are written each time, not just the changed ones. Pass a complete
        // EmailConfig: one built from defaults would put porta back to 587.
        const ValoresColunas valores{
            {"servidor", c.servidor},
            {"porta", std::int64_t{c.porta}},
            {"seguranca", std::int64_t{static_cast<int>(c.seguranca)}},
            {"usuario", paraValorDb(c.usuario)},
            {"remetente_nome", c.remetenteNome},
            {"remetente_email", c.remetenteEmail},
            {"responder_para", paraValorDb(c.responderPara)},
            {"assunto_modelo", c.assuntoModelo},
            {"corpo_modelo", c.corpoModelo},
            {"envio_automatico", std::int64_t{c.envioAutomatico ? 1 : 0}},
            {"atualizado_em", paraValorDb(agoraDoSistema())},
        };
        // The key is missing from valores because the WHERE clause carries it; only the insert has
        // to add it.
        if (_db->update(tabelas::emailConfig(), valores, "\"empresa_id\" = ?", {c.empresaId}) == 0) {
            auto comChave = valores;
            comChave.push_back({"empresa_id", c.empresaId});
            _db->insert(tabelas::emailConfig(), comChave);
        }
    });
}

}  // namespace quenora
