#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenora {

// Overwrites `tamanho` bytes at `dados` in a way the compiler cannot drop.
void limparMemoria(void* dados, std::size_t tamanho) noexcept;

// Overwrites a string's whole buffer (for passwords read into ordinary strings).
void limparTexto(std::string& texto) noexcept;

// An allocator that wipes every block before giving it back, so a secret does not survive
// in freed memory (also across the reallocations of a growing buffer).
template <class T>
struct AlocadorQueLimpa {
    using value_type = T;

    AlocadorQueLimpa() noexcept = default;
    template <class U>
    AlocadorQueLimpa(const AlocadorQueLimpa<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        limparMemoria(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template <class U>
    bool operator==(const AlocadorQueLimpa<U>&) const noexcept {
        return true;
    }
};

// Bytes or text that must not outlive their use: a password, a private key, a PKCS#12 file.
// The buffer is wiped when released. The contents are always followed by a NUL byte, so
// c_str() can be handed to C APIs.
class Segredo {
  public:
    Segredo() : _dados(1, '\0') {}
    explicit Segredo(std::string_view texto);
    explicit Segredo(std::span<const std::uint8_t> bytes);

    // A zero-filled secret of `tamanho` bytes, to be written through dados().
    static Segredo comTamanho(std::size_t tamanho);

    std::string_view texto() const noexcept { return {_dados.data(), tamanho()}; }
    std::span<const std::uint8_t> bytes() const noexcept {
        return {reinterpret_cast<const std::uint8_t*>(_dados.data()), tamanho()};
    }
    const char* c_str() const noexcept { return _dados.data(); }
    char* dados() noexcept { return _dados.data(); }
    std::size_t tamanho() const noexcept { return _dados.size() - 1; }
    bool vazio() const noexcept { return tamanho() == 0; }

    // Cuts the contents to their first `tamanho` bytes.
    void truncar(std::size_t tamanho);
    void acrescentar(std::string_view texto);
    // Room for `tamanho` bytes of contents, so appending up to it never moves the secret.
    void reservar(std::size_t tamanho) { _dados.reserve(tamanho + 1); }

    bool operator==(const Segredo& outro) const noexcept { return texto() == outro.texto(); }

  private:
    std::vector<char, AlocadorQueLimpa<char>> _dados;
};

}  // namespace quenora
