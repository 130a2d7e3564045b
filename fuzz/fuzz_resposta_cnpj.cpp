// The CNPJ lookup's answer reader.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "services/cnpj/cnpj_ws_client.h"
#include "services/cnpj/cnpj_ws_service.h"

// Parses the bytes as JSON and passes only well-formed documents to the answer reader, whose
// exceptions count as an ordinary rejection.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    // With exceptions turned off by the last argument, malformed input gives a discarded value
    // instead of throwing.
    const auto json = nlohmann::json::parse(dados, dados + tamanho, nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    static const quenora::CnpjWsService service(std::make_shared<quenora::CnpjWsClient>(),
                                                std::make_shared<quenora::AppLogger>(false));
    try {
        service.lerResposta(json);
    } catch (const std::exception&) {
    }
    return 0;
}
