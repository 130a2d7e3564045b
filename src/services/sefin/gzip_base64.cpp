/*
 * Turns document text into gzip plus Base64 and back, for the members of the API's JSON bodies.
 * Compression goes through one deflate state that is reset before each document, while
 * decompression builds a fresh inflate state per call. Both decoders are strict: malformed,
 * truncated or oversized input ends in CodificacaoException, so a caller gets the full bytes or
 * none.
 */
#include "services/sefin/gzip_base64.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <memory>

namespace quenora {

namespace {

constexpr int kNivel = 6;
constexpr int kNivelMemoria = 8;
constexpr int kJanelaGzip = 15 + 16;  // 15-bit window, gzip wrapper

struct FimInflate {
    void operator()(z_stream* z) const noexcept { inflateEnd(z); }
};

}  // namespace

// The flag makes the destructor end the stream only after deflateInit2 succeeded. When the
// constructor throws, this object is still destroyed and must not call deflateEnd.
struct CompressorGzip::Estado {
    z_stream z{};
    bool iniciado = false;
    ~Estado() {
        if (iniciado) {
            deflateEnd(&z);
        }
    }
};

CompressorGzip::CompressorGzip() : _estado(std::make_unique<Estado>()) {
    if (deflateInit2(&_estado->z, kNivel, Z_DEFLATED, kJanelaGzip, kNivelMemoria, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw CodificacaoException("deflateInit2 falhou");
    }
    _estado->iniciado = true;
}

// Defined here because the unique_ptr can delete Estado only where that type is complete.
CompressorGzip::~CompressorGzip() = default;

std::string CompressorGzip::comprimir(std::string_view dados) {
    z_stream& z = _estado->z;
    // Clears the counters and history of the previous document, also after a failed call, so each
    // result is an independent gzip stream.
    if (deflateReset(&z) != Z_OK) {
        throw CodificacaoException("deflateReset falhou");
    }
    // deflateBound gives the worst-case size for a single deflate call with Z_FINISH, which is why
    // anything but Z_STREAM_END is an error and no loop is needed.
    std::string saida(deflateBound(&z, static_cast<uLong>(dados.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    z.avail_in = static_cast<uInt>(dados.size());
    z.next_out = reinterpret_cast<Bytef*>(saida.data());
    z.avail_out = static_cast<uInt>(saida.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        throw CodificacaoException("deflate não concluiu");
    }
    saida.resize(z.total_out);
    return saida;
}

std::string comprimirGzip(std::string_view dados) {
    return CompressorGzip().comprimir(dados);
}

std::string descomprimirGzip(std::string_view gzip, std::size_t limite) {
    z_stream z{};
    if (inflateInit2(&z, kJanelaGzip) != Z_OK) {
        throw CodificacaoException("inflateInit2 falhou");
    }
    // Owns only zlib's inner state, as z itself lives on the stack. It is created after a
    // successful init, so every later throw releases that state.
    std::unique_ptr<z_stream, FimInflate> fim(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    z.avail_in = static_cast<uInt>(gzip.size());
    std::string saida;
    std::array<char, 16384> bloco{};
    int resultado = Z_OK;
    while (resultado != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(bloco.data());
        z.avail_out = static_cast<uInt>(bloco.size());
        resultado = inflate(&z, Z_NO_FLUSH);
        if (resultado != Z_OK && resultado != Z_STREAM_END) {
            throw CodificacaoException(std::string("gzip inválido: ") +
                                       (z.msg != nullptr ? z.msg : "dados truncados"));
        }
        const std::size_t produzidos = bloco.size() - z.avail_out;
        // Checked before appending, so the result never grows past the limit; output of exactly
        // `limite` bytes is accepted.
        if (saida.size() + produzidos > limite) {
            throw CodificacaoException("gzip excede o tamanho permitido");
        }
        saida.append(bloco.data(), produzidos);
        // No output, no input left and no end of stream means the data stopped early, for instance
        // inside the header.
        if (resultado == Z_OK && produzidos == 0 && z.avail_in == 0) {
            throw CodificacaoException("gzip inválido: dados truncados");
        }
    }
    if (z.avail_in != 0) {
        throw CodificacaoException("gzip inválido: dados após o fim do fluxo");
    }
    return saida;
}

std::string codificarBase64(std::string_view dados) {
    // The extra byte is for the NUL that EVP_EncodeBlock writes: 5 bytes give 8 characters, so 9
    // are allocated and the resize keeps 8.
    std::string saida(4 * ((dados.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                        reinterpret_cast<const unsigned char*>(dados.data()), static_cast<int>(dados.size()));
    saida.resize(static_cast<std::size_t>(n));
    return saida;
}

std::string decodificarBase64(std::string_view texto) {
    if (texto.size() % 4 != 0) {
        throw CodificacaoException("Base64 inválido: tamanho não múltiplo de 4");
    }
    std::size_t preenchimento = 0;
    if (!texto.empty() && texto.back() == '=') {
        preenchimento = texto.size() >= 2 && texto[texto.size() - 2] == '=' ? 2 : 1;
    }
    // EVP_DecodeBlock tolerates surrounding white space, so the alphabet is checked first. A "="
    // before the final padding is refused here too.
    for (std::size_t i = 0; i < texto.size() - preenchimento; ++i) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        const bool valido = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        if (!valido) {
            throw CodificacaoException("Base64 inválido: caractere fora do alfabeto");
        }
    }
    std::string saida(3 * texto.size() / 4, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(saida.data()),
                        reinterpret_cast<const unsigned char*>(texto.data()), static_cast<int>(texto.size()));
    if (n < 0) {
        throw CodificacaoException("Base64 inválido");
    }
    // EVP_DecodeBlock counts padding as zero bytes: "TWE=" yields n = 3, and removing 1 leaves the
    // 2 real bytes.
    saida.resize(static_cast<std::size_t>(n) - preenchimento);
    return saida;
}

}  // namespace quenora
