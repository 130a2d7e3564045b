#pragma once

#include <filesystem>

#include "support/sandbox_fixture.h"

namespace quenora::teste {

// Server certificates a TLS client must refuse.
enum class ServidorRecusado {
    vencido,           // issued by the test CA, expired in 2021
    deOutroEndereco,   // issued by the test CA for another host name only
    deAcNaoConfiavel,  // self-signed, outside every trusted root
};

// Writes servidor.pem (with its chain) and servidor.key of that kind into `pasta` and returns
// the sandbox options that make it present them. Throws std::runtime_error with openssl's output
// when a step fails.
OpcoesSandbox sandboxComServidorRecusado(ServidorRecusado tipo, const std::filesystem::path& pasta);

}  // namespace quenora::teste
