// The PKCS#12 reader. The first byte gives the password's length (mod 32), the password follows,
// then the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/logging/app_logger.h"
#include "services/certificados/pkcs12_parser.h"

// Splits the input into password and file and runs both reader operations on the same pair, each
// in its own try block.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0) {
        return 0;
    }
    // The cap at tamanho - 1 keeps the password inside the input: with 5 bytes and a first byte of
    // 40, 40 % 32 = 8 is cut to 4 and the file is empty.
    const std::size_t tamanhoSenha = std::min<std::size_t>(dados[0] % 32, tamanho - 1);
    const std::string_view senha(reinterpret_cast<const char*>(dados + 1), tamanhoSenha);
    const std::span<const std::uint8_t> arquivo(dados + 1 + tamanhoSenha, tamanho - 1 - tamanhoSenha);
    static const quenora::Pkcs12Parser parser(std::make_shared<quenora::AppLogger>(false));
    try {
        parser.parse(arquivo, senha);
    } catch (const std::exception&) {
    }
    try {
        parser.extrairKeyMaterial(arquivo, senha);
    } catch (const std::exception&) {
    }
    return 0;
}
