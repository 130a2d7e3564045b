#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/relogio.h"

namespace quenora {

// A date-time read from ISO-8601 text: the instant, and the offset the text gave it, so that a
// caller can also show the time as the document wrote it (instante + offset).
struct DataHoraIso {
    std::chrono::sys_seconds instante;
    // "Z" is zero; none when the text had no offset and was read as local time.
    std::optional<std::chrono::minutes> offset;

    bool operator==(const DataHoraIso&) const = default;
};

// Reads "2025-03-10" (midnight) or "2025-03-10T14:05[:09[.123]]" ("T", "t" or a space), then "Z"
// ("z"), "±hh:mm", "±hhmm", "±hh" or nothing: then it is the local time of `relogio`. Blanks
// around the text are ignored. None for anything else, and for instants the program cannot hold
// (instanteRepresentavel).
std::optional<DataHoraIso> lerDataHoraIso(std::string_view texto, const Relogio& relogio);

// The same, for callers that need only the instant.
std::optional<std::chrono::sys_seconds> lerInstanteIso(std::string_view texto, const Relogio& relogio);

}  // namespace quenora
