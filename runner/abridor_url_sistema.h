#pragma once

#include "app/plataforma/abridor_url.h"

namespace quenora::runner {

// Opens a URL in the desktop's default browser.
class AbridorUrlSistema final : public AbridorUrl {
  public:
    bool abrir(const std::string& url) override;
};

}  // namespace quenora::runner
