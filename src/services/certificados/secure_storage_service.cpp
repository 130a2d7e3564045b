/*
 * Maps certificates and numeric counters onto text entries of a SecretStore, building each entry
 * name from a prefix plus the caller's key. Certificate bytes pass through Base64 on the way in
 * and back out, while the password is stored as given. Nothing is cached, so each read reflects
 * the store at that moment.
 */
#include "services/certificados/secure_storage_service.h"

#include <openssl/evp.h>

#include <charconv>

namespace quenora {

namespace {

Segredo paraBase64(std::span<const std::uint8_t> bytes) {
    // Each group of up to 3 bytes becomes 4 characters, rounded up: 4 bytes give 4 * (6 / 3) = 8.
    auto texto = Segredo::comTamanho(4 * ((bytes.size() + 2) / 3));
    const int escritos = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.dados()), bytes.data(),
                                         static_cast<int>(bytes.size()));
    texto.truncar(static_cast<std::size_t>(escritos));
    return texto;
}

// Standard Base64 with padding and no line breaks, as written by paraBase64.
std::optional<Segredo> deBase64(std::string_view texto) {
    if (texto.size() % 4 != 0) {
        return std::nullopt;
    }
    auto bytes = Segredo::comTamanho(texto.size() / 4 * 3);
    const int escritos =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.dados()),
                        reinterpret_cast<const unsigned char*>(texto.data()), static_cast<int>(texto.size()));
    if (escritos < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t tamanho = static_cast<std::size_t>(escritos);
    // "TQ==" decodes to 3 bytes, and dropping 2 leaves the single real one.
    if (texto.ends_with("==")) {
        tamanho -= 2;
    } else if (texto.ends_with("=")) {
        tamanho -= 1;
    }
    bytes.truncar(tamanho);
    return bytes;
}

}  // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<SecretStore> store) : _store(std::move(store)) {}

void SecureStorageService::salvarCertificado(std::span<const std::uint8_t> arquivo, std::string_view senha,
                                             const std::string& chave) {
    // Both old entries go before either write, so a failure between the writes leaves a file
    // without a password, not a new file beside the old password.
    _store->apagar(chaveBytes(chave));
    _store->apagar(chaveSenha(chave));
    _store->gravar(chaveBytes(chave), paraBase64(arquivo).texto());
    _store->gravar(chaveSenha(chave), senha);
}

std::optional<Segredo> SecureStorageService::lerCertificadoBytes(const std::string& chave) const {
    const auto texto = _store->ler(chaveBytes(chave));
    if (!texto) {
        return std::nullopt;
    }
    auto bytes = deBase64(texto->texto());
    // A missing entry returns none above; one that is present but undecodable throws, so callers
    // can tell the two apart.
    if (!bytes) {
        throw SecureStorageException("O certificado guardado no armazenamento seguro está corrompido.");
    }
    return bytes;
}

std::optional<Segredo> SecureStorageService::lerSenha(const std::string& chave) const {
    return _store->ler(chaveSenha(chave));
}

void SecureStorageService::removerCertificado(const std::string& chave) {
    _store->apagar(chaveBytes(chave));
    _store->apagar(chaveSenha(chave));
}

std::optional<std::int64_t> SecureStorageService::lerNumeroDps(const std::string& chaveContador) const {
    const auto texto = _store->ler(chaveNumeroDps(chaveContador));
    if (!texto) {
        return std::nullopt;
    }
    const auto valor = texto->texto();
    std::int64_t numero = 0;
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), numero);
    // The whole text must be consumed: "12a" stops at the "a" and gives none, as do empty text and
    // values beyond 64 bits. A negative number is accepted.
    if (erro != std::errc{} || fim != valor.data() + valor.size()) {
        return std::nullopt;
    }
    return numero;
}

void SecureStorageService::salvarNumeroDps(const std::string& chaveContador, std::int64_t numero) {
    // Until the write below completes, lerNumeroDps finds no entry and returns none.
    _store->apagar(chaveNumeroDps(chaveContador));
    _store->gravar(chaveNumeroDps(chaveContador), std::to_string(numero));
}

}  // namespace quenora
