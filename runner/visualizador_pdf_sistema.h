#pragma once

#include "app/plataforma/visualizador_pdf.h"

namespace quenora::runner {

// Shows a PDF in the desktop's default viewer.
class VisualizadorPdfSistema final : public VisualizadorPdf {
  public:
    bool abrir(const std::filesystem::path& arquivo) override;
};

}  // namespace quenora::runner
