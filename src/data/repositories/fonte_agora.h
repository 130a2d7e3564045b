#pragma once

#include <chrono>
#include <functional>

#include "data/db/rows.h"

namespace quenora {

// Where repositories read "now" for updated_at; tests pass a fixed time.
using FonteAgora = std::function<DataHora()>;

inline DataHora agoraDoSistema() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

}  // namespace quenora
