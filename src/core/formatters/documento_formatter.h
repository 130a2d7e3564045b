#pragma once

#include <string>
#include <string_view>

namespace quenora {

// CPF (11 digits) or CNPJ (14 digits) in its display mask; any other text is returned as typed.
class DocumentoFormatter {
  public:
    static std::string format(std::string_view documento);
};

}  // namespace quenora
