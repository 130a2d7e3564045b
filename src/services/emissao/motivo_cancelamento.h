#pragma once

#include <array>
#include <string_view>

namespace quenora {

// A reason the national layout admits for cancelling a note (cMotivo of the event).
struct MotivoCancelamento {
    int codigo = 0;
    std::string_view descricao;

    bool operator==(const MotivoCancelamento&) const = default;
};

// In the order the screen and the command line offer them.
inline constexpr std::array<MotivoCancelamento, 3> kMotivosCancelamento{{
    {1, "Erro na Emissão"},
    {2, "Serviço não Prestado"},
    {9, "Outros"},
}};

inline constexpr int kCodigoMotivoCancelamentoPadrao = 9;

// The reason with this code; ValidationException naming the admitted codes for any other.
MotivoCancelamento exigirMotivoCancelamento(int codigo);
// The same for a code typed as text ("1", "2" or "9" exactly).
MotivoCancelamento exigirMotivoCancelamento(std::string_view codigo);

}  // namespace quenora
