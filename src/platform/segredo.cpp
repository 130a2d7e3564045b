/*
 * Implements wiping and the secret buffer, which holds the contents plus one final NUL that
 * tamanho() leaves out; each operation that changes the contents must restore that NUL.
 */
#include "platform/segredo.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace quenora {

void limparMemoria(void* dados, std::size_t tamanho) noexcept {
    if (dados != nullptr && tamanho > 0) {
        OPENSSL_cleanse(dados, tamanho);
    }
}

void limparTexto(std::string& texto) noexcept {
    // Covers the capacity, not just the size, to reach bytes left by longer earlier contents.
    limparMemoria(texto.data(), texto.capacity());
    texto.clear();
}

Segredo::Segredo(std::string_view texto) {
    _dados.reserve(texto.size() + 1);
    _dados.assign(texto.begin(), texto.end());
    _dados.push_back('\0');
}

Segredo::Segredo(std::span<const std::uint8_t> bytes) {
    _dados.reserve(bytes.size() + 1);
    _dados.assign(bytes.begin(), bytes.end());
    _dados.push_back('\0');
}

Segredo Segredo::comTamanho(std::size_t tamanho) {
    Segredo segredo;
    segredo._dados.assign(tamanho + 1, '\0');
    return segredo;
}

void Segredo::truncar(std::size_t tamanho) {
    if (tamanho > this->tamanho()) {
        throw std::out_of_range("Segredo::truncar além do tamanho");
    }
    // Wiping also supplies the new terminator: cutting "abcde" to 2 clears four bytes from index
    // 2, and resizing to 3 keeps "ab" and a NUL.
    limparMemoria(_dados.data() + tamanho, _dados.size() - tamanho);
    _dados.resize(tamanho + 1);
}

void Segredo::acrescentar(std::string_view texto) {
    // `texto` must not view this same secret, since the insertion may move the buffer.
    _dados.pop_back();
    _dados.insert(_dados.end(), texto.begin(), texto.end());
    _dados.push_back('\0');
}

}  // namespace quenora
