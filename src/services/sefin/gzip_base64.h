#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenora {

// Bytes that are not valid Base64, not a gzip stream, or inflate past the allowed size.
class CodificacaoException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// gzip (RFC 1952) of a deflate stream: level 6, memory level 8, default strategy, 15-bit
// window, zlib's default header.
std::string comprimirGzip(std::string_view dados);

// The same compression with one deflate state kept between calls: the state is about 256 KB,
// and allocating it per document costs more than compressing a DPS. Not thread-safe.
class CompressorGzip {
  public:
    CompressorGzip();
    ~CompressorGzip();
    CompressorGzip(const CompressorGzip&) = delete;
    CompressorGzip& operator=(const CompressorGzip&) = delete;

    std::string comprimir(std::string_view dados);

  private:
    struct Estado;
    std::unique_ptr<Estado> _estado;
};

// Inflates one gzip member; refuses output beyond `limite` bytes (a small answer can
// expand enormously).
std::string descomprimirGzip(std::string_view gzip, std::size_t limite = 64 * 1024 * 1024);

// Standard alphabet, "=" padding, no line breaks.
std::string codificarBase64(std::string_view dados);
// Strict: standard alphabet with correct padding, no white space.
std::string decodificarBase64(std::string_view texto);

// The two steps of the API's document members ("dpsXmlGZipB64", "nfseXmlGZipB64").
inline std::string gzipBase64(std::string_view texto) {
    return codificarBase64(comprimirGzip(texto));
}
inline std::string gunzipBase64(std::string_view base64) {
    return descomprimirGzip(decodificarBase64(base64));
}

}  // namespace quenora
