/*
 * Computes SHA-256 over data that arrives in pieces, with the running state held in an OpenSSL
 * digest context. The constructor starts the digest, adicionar may follow any number of times, and
 * hex ends it, so an object serves for one hash. deArquivo runs that whole sequence over a file.
 * Digest failures are std::runtime_error, file failures filesystem_error.
 */
#include "services/backup/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "services/arquivos/descritor_arquivo.h"

namespace quenora {

// Defined here so that the header needs no OpenSSL types; the deleter frees the context even when
// the constructor throws.
struct Sha256::Estado {
    struct Libera {
        void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Libera> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : _estado(std::make_unique<Estado>()) {
    if (!_estado->ctx || EVP_DigestInit_ex(_estado->ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 indisponível");
    }
}

// Must be defined where Estado is complete, or the unique_ptr could not delete it.
Sha256::~Sha256() = default;

void Sha256::adicionar(std::string_view dados) {
    if (EVP_DigestUpdate(_estado->ctx.get(), dados.data(), dados.size()) != 1) {
        throw std::runtime_error("SHA-256 falhou");
    }
}

std::string Sha256::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int tamanho = 0;
    // After this call the context takes no more data without a new init.
    if (EVP_DigestFinal_ex(_estado->ctx.get(), digest.data(), &tamanho) != 1) {
        throw std::runtime_error("SHA-256 falhou");
    }
    static constexpr char kDigitos[] = "0123456789abcdef";
    std::string texto;
    texto.reserve(tamanho * 2);
    for (unsigned int i = 0; i < tamanho; ++i) {
        // High half first: the byte 0xa3 gives "a3". The letters must stay lowercase, as
        // lerConferindo compares the hashes as text.
        texto.push_back(kDigitos[digest[i] >> 4]);
        texto.push_back(kDigitos[digest[i] & 0x0f]);
    }
    return texto;
}

std::string Sha256::deArquivo(const std::filesystem::path& arquivo) {
    DescritorArquivo fd(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw std::filesystem::filesystem_error("open", arquivo,
                                                std::error_code(errno, std::generic_category()));
    }
    Sha256 hash;
    std::array<char, 1 << 16> bloco{};
    while (true) {
        const ssize_t lidos = ::read(fd.get(), bloco.data(), bloco.size());
        if (lidos < 0) {
            // A signal interrupted the read before it got any data, so it is simply tried again.
            if (errno == EINTR) {
                continue;
            }
            throw std::filesystem::filesystem_error("read", arquivo,
                                                    std::error_code(errno, std::generic_category()));
        }
        if (lidos == 0) {
            break;
        }
        hash.adicionar(std::string_view(bloco.data(), static_cast<std::size_t>(lidos)));
    }
    return hash.hex();
}

}  // namespace quenora
