#include "platform/relogio.h"

#include <ctime>

namespace quenora {

std::shared_ptr<const Relogio> Relogio::sistema() {
    static const auto relogio = std::make_shared<const RelogioSistema>();
    return relogio;
}

std::chrono::sys_seconds RelogioSistema::agora() const {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::chrono::seconds RelogioSistema::offsetLocal(std::chrono::sys_seconds instante) const {
    // Straight from the seconds: system_clock's nanoseconds overflow outside 1678–2261.
    const auto t = static_cast<std::time_t>(instante.time_since_epoch().count());
    // The zone is read on first use (and again after tzset()); re-reading it here would cost a
    // stat of /etc/localtime per call, which the note lists pay once per row.
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) {
        return std::chrono::seconds{0};
    }
    return std::chrono::seconds{local.tm_gmtoff};
}

}  // namespace quenora
