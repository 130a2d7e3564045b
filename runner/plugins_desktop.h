#pragma once

#include "app/plataforma/plugins_plataforma.h"

namespace quenora::runner {

// The desktop's plug-ins for the application, in the order it registers them: the keyring
// (Secret Service), the system's PDF viewer, the file manager and the browser.
PluginsPlataforma criarPluginsDesktop();

}  // namespace quenora::runner
