// The NFS-e XML reader, both operations: the provider for the import, the final ISS figures.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/arquivos/nfse_xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
    const quenora::NfseXmlParser parser;
    try {
        parser.extrairPrestador(texto, "nota.xml");
    } catch (const std::exception&) {
    }
    try {
        parser.extrairValoresIss(texto);
    } catch (const std::exception&) {
    }
    return 0;
}
