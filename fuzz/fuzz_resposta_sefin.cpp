// The national API's answer readers: issue, lookups and cancellation event. The first byte picks
// the reader and the status; the rest is the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/logging/app_logger.h"
#include "services/sefin/sefin_service.h"

// Builds an HTTP answer from the input and gives it to one reader per run, with exceptions taken
// as ordinary rejections. The service is static, so it is built once and serves every later run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0) {
        return 0;
    }
    static constexpr std::array<long, 8> kStatus = {200, 201, 400, 404, 422, 429, 500, 503};
    static quenora::SefinService service(nullptr, nullptr, std::make_shared<quenora::AppLogger>(false));
    quenora::RespostaHttp resposta;
    // Bits 2 to 4 pick the status, since % 8 drops the higher ones; bit 5 picks the content type
    // and bits 0 and 1 the reader. A first byte of 0x2D gives 11 % 8 = 3, so 404, as text/html, to
    // the event reader.
    resposta.status = kStatus[(dados[0] >> 2) % kStatus.size()];
    resposta.contentType = (dados[0] & 0x20) != 0 ? "text/html" : "application/json";
    resposta.corpo.assign(reinterpret_cast<const char*>(dados + 1), tamanho - 1);
    try {
        switch (dados[0] & 0x03) {
            case 0:
                service.lerRespostaEmissao(resposta);
                break;
            case 1:
                service.lerRespostaEvento(resposta);
                break;
            case 2:
                service.lerDocumentoConsultado(resposta, "nfseXmlGZipB64");
                break;
            default:
                service.lerDocumentoConsultado(resposta, "eventoXmlGZipB64");
                break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
