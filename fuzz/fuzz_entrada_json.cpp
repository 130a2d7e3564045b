// The JSON readers of the command line's input: EmissaoInput (emitir --json) and DpsDados (dps
// montar --dados), and the DPS built from data the reader accepted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors/app_exception.h"
#include "services/emissao/emissao_input_json.h"
#include "services/fiscal/dps_builder.h"
#include "services/fiscal/dps_dados_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    try {
        quenora::lerEmissaoInputJson(texto);
    } catch (const quenora::AppException&) {
    }
    try {
        quenora::DpsBuilder().build(quenora::lerDpsDadosJson(texto));
    } catch (const quenora::AppException&) {
    }
    return 0;
}
