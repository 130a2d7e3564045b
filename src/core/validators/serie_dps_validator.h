#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// DPS series: one to five digits, 1 to 49999 (leading zeros allowed).
class SerieDpsValidator {
  public:
    static std::optional<std::string> validate(std::optional<std::string_view> valor);
};

}  // namespace quenora
