/*
 * Stores, reads and deletes secrets with libsecret's synchronous calls, which block the calling
 * thread until the service answers. Each call finds its item by the shared schema and the "chave"
 * attribute, so changing either would leave existing entries out of reach. GLib errors are taken
 * over by a smart pointer and turned into one exception type by falhar.
 */
#include "platform/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace quenora {

namespace {

// Static because libsecret receives a pointer to it; the null name ends the attribute list.
const SecretSchema* esquema() {
    static const SecretSchema esquema = {"app.quenora.Quenora.Segredo",
                                         SECRET_SCHEMA_NONE,
                                         {
                                             {"chave", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         }};
    return &esquema;
}

struct LiberaGError {
    void operator()(GError* erro) const noexcept { g_error_free(erro); }
};
using GErrorPtr = std::unique_ptr<GError, LiberaGError>;

// secret_password_free wipes the value before freeing it.
struct LiberaSenha {
    void operator()(gchar* senha) const noexcept { secret_password_free(senha); }
};
using SenhaPtr = std::unique_ptr<gchar, LiberaSenha>;

// GLib's text (English, about D-Bus) is the detail; the message says what the user can do.
[[noreturn]] void falhar(GErrorPtr erro) {
    throw SecureStorageException(LibsecretStore::kMensagemIndisponivel,
                                 {.detail = erro ? erro->message : "erro desconhecido"});
}

}  // namespace

std::optional<Segredo> LibsecretStore::ler(const std::string& chave) const {
    GError* erro = nullptr;
    // The variable arguments are attribute name and value pairs closed by a null pointer. A null
    // result means either failure or no such entry, so the error has to be tested first.
    SenhaPtr valor(secret_password_lookup_sync(esquema(), nullptr, &erro, "chave", chave.c_str(), nullptr));
    if (erro != nullptr) {
        falhar(GErrorPtr(erro));
    }
    if (!valor) {
        return std::nullopt;
    }
    return Segredo(std::string_view(valor.get()));
}

void LibsecretStore::gravar(const std::string& chave, std::string_view valor) {
    // A string_view need not end in NUL, which the C call requires; the copy adds one and is wiped
    // on leaving the scope.
    const Segredo texto(valor);
    const std::string rotulo = "Quenora: " + chave;
    GError* erro = nullptr;
    const gboolean ok =
        secret_password_store_sync(esquema(), SECRET_COLLECTION_DEFAULT, rotulo.c_str(), texto.c_str(),
                                   nullptr, &erro, "chave", chave.c_str(), nullptr);
    // A refusal without a GError also counts as failure; falhar then receives null and reports
    // "erro desconhecido".
    if (erro != nullptr || !ok) {
        falhar(GErrorPtr(erro));
    }
}

void LibsecretStore::apagar(const std::string& chave) {
    GError* erro = nullptr;
    // The boolean result is not examined, because false without an error just means that nothing
    // matched.
    secret_password_clear_sync(esquema(), nullptr, &erro, "chave", chave.c_str(), nullptr);
    if (erro != nullptr) {
        falhar(GErrorPtr(erro));
    }
}

}  // namespace quenora
