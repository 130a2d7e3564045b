#pragma once

#include <filesystem>

namespace quenora {

// The host's sharing plug-in for one file.
class CompartilhadorArquivos {
  public:
    virtual ~CompartilhadorArquivos() = default;
    virtual bool compartilhar(const std::filesystem::path& arquivo) = 0;
};

}  // namespace quenora
