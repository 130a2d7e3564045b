#include "services/sincronizacao/arquivo_distribuido.h"

#include <cstdint>

#include "services/sefin/gzip_base64.h"

namespace quenora {

namespace {

// Deflate can grow incompressible data slightly: 5 bytes per stored block, plus the gzip
// header and trailer.
std::size_t maiorGzipPara(std::size_t limite) {
    return limite + limite / 100 + 1024;
}

std::size_t maiorBase64Para(std::size_t bytes) {
    return 4 * ((bytes + 2) / 3);
}

// ISIZE, the gzip trailer's size of the input modulo 2^32.
std::uint32_t tamanhoDeclarado(std::string_view gzip) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(gzip[gzip.size() - 4 + i]));
    };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

}  // namespace

std::string abrirArquivoDistribuido(std::string_view base64, std::size_t limite) {
    if (base64.size() > maiorBase64Para(maiorGzipPara(limite))) {
        throw CodificacaoException("ArquivoXml com " + std::to_string(base64.size()) +
                                   " caracteres excede o tamanho permitido");
    }
    const std::string gzip = decodificarBase64(base64);
    if (gzip.size() >= 18 && tamanhoDeclarado(gzip) > limite) {
        throw CodificacaoException("gzip declara " + std::to_string(tamanhoDeclarado(gzip)) +
                                   " bytes, acima do tamanho permitido");
    }
    return descomprimirGzip(gzip, limite);
}

}  // namespace quenora
