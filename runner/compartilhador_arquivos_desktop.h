#pragma once

#include "app/plataforma/compartilhador_arquivos.h"

namespace quenora::runner {

// Sharing one file on a Linux desktop: the file manager opens its folder with the file
// selected (org.freedesktop.FileManager1.ShowItems); without that service, the folder opens.
class CompartilhadorArquivosDesktop final : public CompartilhadorArquivos {
  public:
    bool compartilhar(const std::filesystem::path& arquivo) override;
};

}  // namespace quenora::runner
