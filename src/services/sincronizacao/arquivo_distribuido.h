#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenora {

// Largest XML a distributed document may hold. An NFS-e or an event is a few tens of KB; the
// limit leaves room for long texts and refuses gzip bombs.
constexpr std::size_t kTamanhoMaximoDocumentoDistribuido = 2 * 1024 * 1024;

// The XML of a distributed document ("ArquivoXml": gzip, then Base64). Refuses, before
// inflating, a text too long to hold a document within the limit and a gzip whose declared
// size exceeds it; inflating stops at the limit. CodificacaoException for all of these and
// for bytes that are not Base64 or gzip.
std::string abrirArquivoDistribuido(std::string_view base64,
                                    std::size_t limite = kTamanhoMaximoDocumentoDistribuido);

}  // namespace quenora
