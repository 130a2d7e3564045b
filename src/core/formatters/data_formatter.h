#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/relogio.h"

namespace quenora {

// Date-times (Unix seconds) shown in local time; the time zone comes from `relogio`.
class DataFormatter {
  public:
    // "dd/MM/yyyy", or "-" for no value.
    static std::string formatDate(std::optional<std::chrono::sys_seconds> valor,
                                  const Relogio& relogio = *Relogio::sistema());
    // "dd/MM/yyyy HH:mm:ss" (24-hour clock), or "-" for no value.
    static std::string formatDateTimeWithSeconds(std::optional<std::chrono::sys_seconds> valor,
                                                 const Relogio& relogio = *Relogio::sistema());
    // "yyyy-MM-ddTHH:mm:ss±hh:mm": local time and its offset from UTC, no fraction of a second.
    static std::string formatIso8601WithOffset(std::chrono::sys_seconds valor,
                                               const Relogio& relogio = *Relogio::sistema());
};

}  // namespace quenora
