#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenora {

// The signed DPS that an NFS-e carries (its DPS element), as a document of its own: the same
// bytes of the element, its namespace declared on it, so its signature still verifies.
// None when the text is not an NFS-e with a DPS.
std::optional<std::string> dpsDaNfse(std::string_view xmlNfse) noexcept;

}  // namespace quenora
