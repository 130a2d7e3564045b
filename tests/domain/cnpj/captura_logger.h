#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/logging/app_logger.h"

namespace quenora::teste {

// Keeps the diagnostic lines so tests can read what a service logged.
class CapturaLogger : public AppLogger {
  public:
    CapturaLogger() : AppLogger(false) {}
    std::vector<std::string> linhas;

  protected:
    void escrever(std::string_view linha) noexcept override { linhas.emplace_back(linha); }
};

}  // namespace quenora::teste
