#pragma once

#include <string>

namespace quenora {

// The host's plug-in that opens a URL in the default browser.
class AbridorUrl {
  public:
    virtual ~AbridorUrl() = default;
    virtual bool abrir(const std::string& url) = 0;
};

}  // namespace quenora
