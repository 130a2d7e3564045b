#pragma once

#include <filesystem>

namespace quenora {

// The host's PDF view plug-in: shows a PDF in the system's viewer. Registered, unused.
class VisualizadorPdf {
  public:
    virtual ~VisualizadorPdf() = default;
    virtual bool abrir(const std::filesystem::path& arquivo) = 0;
};

}  // namespace quenora
