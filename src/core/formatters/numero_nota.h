#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// What a person calls a note: the NFS-e number once the national system gave it one (carried
// inside the 50-digit access key), the DPS number before that. Never the local row id.
class NumeroNota {
  public:
    // The NFS-e number of an access key, without leading zeros; none when the key is malformed.
    static std::optional<std::string> daChave(std::string_view chaveAcesso);
    // "NFS-e nº 12" or, for a note without a key, "DPS nº 4".
    static std::string titulo(const std::optional<std::string>& chaveAcesso, std::int64_t numeroDps);
    // The same words spelled out for screen readers: "NFS-e número 12", "DPS número 4".
    static std::string tituloFalado(const std::optional<std::string>& chaveAcesso, std::int64_t numeroDps);
};

}  // namespace quenora
