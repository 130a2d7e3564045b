#pragma once

// Private to DanfsePdfBuilder: the longest text each kind of DANFSe field may bring to the
// layout, so that an absurd value (megabytes in a document field) costs no more than a
// plausible one.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenora::danfse {

// Maximum lengths in characters (code points), from what the page can show and the DPS
// schema's own limits.
namespace limite {
inline constexpr std::size_t kCodigo = 60;        // documents, keys, codes, numbers, dates, amounts
inline constexpr std::size_t kEmail = 80;         // the schema's e-mail length
inline constexpr std::size_t kNome = 150;         // names of people, companies and places
inline constexpr std::size_t kEndereco = 200;     // street, number and district together
inline constexpr std::size_t kTextoLivre = 2000;  // xDescServ, xInfComp and other free texts
// Any text reaching the layout: a guard for texts composed from several fields.
inline constexpr std::size_t kQualquerTexto = 4000;
}  // namespace limite

// The text when it has at most `maximo` characters; otherwise its first `maximo` - 1
// characters followed by "…". Never cuts inside a UTF-8 sequence.
std::string cortarTexto(std::string_view texto, std::size_t maximo);

}  // namespace quenora::danfse
