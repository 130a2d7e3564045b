#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quenora {

// The platform's native save-as dialog, provided by the host (the UI implements it).
class SaveFileDialog {
  public:
    virtual ~SaveFileDialog() = default;

    // Shows the dialog titled `titulo`, proposing `nomeSugerido` and allowing only files with
    // `extensao` (given without a dot). The path the user chose, or none when cancelled.
    virtual std::optional<std::filesystem::path> salvarComo(const std::string& titulo,
                                                            const std::string& nomeSugerido,
                                                            const std::string& extensao) = 0;
};

}  // namespace quenora
