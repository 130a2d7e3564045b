#pragma once

#include <chrono>
#include <memory>

namespace quenora {

// The clock and local time zone of the machine, injectable so that documents and rules that
// depend on "now" or on local time can be tested with fixed values.
// Instants every conversion of the program can hold (system_clock counts nanoseconds in 64
// bits): from 1678 to 2261. Dates outside are refused where they enter.
inline bool instanteRepresentavel(std::chrono::sys_seconds instante) {
    using namespace std::chrono;
    constexpr sys_seconds kMinimo{sys_days{year{1678} / January / 1}};
    constexpr sys_seconds kMaximo{sys_days{year{2261} / December / 31}};
    return instante >= kMinimo && instante <= kMaximo;
}

class Relogio {
  public:
    virtual ~Relogio() = default;

    virtual std::chrono::sys_seconds agora() const = 0;

    // Offset of local time from UTC at `instante` (negative west of Greenwich: -03:00 in Brasília).
    virtual std::chrono::seconds offsetLocal(std::chrono::sys_seconds instante) const = 0;

    // `instante` as a local wall-clock time.
    std::chrono::local_seconds paraLocal(std::chrono::sys_seconds instante) const {
        return std::chrono::local_seconds{instante.time_since_epoch() + offsetLocal(instante)};
    }

    // The process's system clock (shared, stateless).
    static std::shared_ptr<const Relogio> sistema();
};

// The system clock and the C library's local time zone (TZ, else /etc/localtime), as read by the
// C library on first use or by the last tzset().
class RelogioSistema final : public Relogio {
  public:
    std::chrono::sys_seconds agora() const override;
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds instante) const override;
};

// A clock stopped at one instant, in a zone with one constant offset.
class RelogioFixo final : public Relogio {
  public:
    RelogioFixo(std::chrono::sys_seconds agora, std::chrono::seconds offset)
        : _agora(agora), _offset(offset) {}

    std::chrono::sys_seconds agora() const override { return _agora; }
    std::chrono::seconds offsetLocal(std::chrono::sys_seconds) const override { return _offset; }

  private:
    std::chrono::sys_seconds _agora;
    std::chrono::seconds _offset;
};

}  // namespace quenora
