#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenora {

// The text of an edit field with its selection (offsets in characters; base = extent when collapsed).
struct ValorEdicao {
    std::string texto;
    std::size_t selecaoBase = 0;
    std::size_t selecaoExtensao = 0;

    bool operator==(const ValorEdicao&) const = default;
};

// Money typed into a field: every digit typed is a centavo and the comma moves as the user types
// (1, 2, 3 show 0,01, 0,12, 1,23). At most 15 digits are kept.
class MoedaInputFormatter {
  public:
    ValorEdicao formatEditUpdate(const ValorEdicao& antigo, const ValorEdicao& novo) const;

  private:
    static std::string _groupThousands(std::string_view digitos);
};

}  // namespace quenora
