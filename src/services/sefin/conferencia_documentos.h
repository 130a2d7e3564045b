#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenora::conferencia {

// The largest NFS-e or event document read from an answer or a file: real ones are tens of KB.
inline constexpr std::size_t kTamanhoMaximoDocumento = 5 * 1024 * 1024;

// Exactly 50 ASCII digits.
bool chaveBemFormada(std::string_view chave);

// A well-formed access key made for a DPS of that municipality and CNPJ: municipality (7),
// generating environment 1 or 2, registration type 2 (CNPJ), the CNPJ (14), then the rest.
bool chavePertenceADps(std::string_view chave, std::string_view codigoMunicipioIbge, std::string_view cnpj);

// The NFS-e document parses, its infNFSe is "NFS" + that key and the DPS it carries has that
// identifier. Never throws.
bool nfseConfere(std::string_view xml, std::string_view chave, std::string_view idDps) noexcept;

// The registered event parses and is a cancellation (e101101) of that key. Never throws.
bool eventoCancelamentoConfere(std::string_view xml, std::string_view chave) noexcept;

}  // namespace quenora::conferencia
