#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// Joins a street type (RUA, AVENIDA...) to a street name unless the name already carries it.
class EnderecoMapper {
  public:
    static std::string montar(std::string_view logradouro, std::optional<std::string_view> tipo);
};

}  // namespace quenora
