/*
 * Keeps secrets in a map under a mutex held for each whole operation; a read returns its own copy,
 * and replaced or erased values are wiped as Segredo releases their buffers.
 */
#include "platform/memory_secret_store.h"

namespace quenora {

std::optional<Segredo> MemorySecretStore::ler(const std::string& chave) const {
    const std::lock_guard trava(_mutex);
    const auto entrada = _entradas.find(chave);
    if (entrada == _entradas.end()) {
        return std::nullopt;
    }
    return entrada->second;
}

void MemorySecretStore::gravar(const std::string& chave, std::string_view valor) {
    const std::lock_guard trava(_mutex);
    _entradas.insert_or_assign(chave, Segredo(valor));
}

void MemorySecretStore::apagar(const std::string& chave) {
    const std::lock_guard trava(_mutex);
    _entradas.erase(chave);
}

}  // namespace quenora
