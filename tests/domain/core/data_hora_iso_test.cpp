/*
 * Checks how ISO date-time text becomes a UTC instant plus the offset written in it. Each case
 * hands lerDataHoraIso a clock, which supplies the local offset when the text has none. One fixed
 * clock at -03:00 serves the tables of accepted and refused forms, and a clock whose offset
 * changes at a known instant covers the start of summer time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/formatters/data_hora_iso.h"

namespace quenora {
namespace {

using namespace std::chrono;

constexpr sys_seconds utc(year_month_day data, seconds hora = 0s) {
    return sys_days{data} + hora;
}

struct CasoAceito {
    std::string texto;
    sys_seconds instante;
    // Empty when the text carries no offset, which is not the same as the 0min read from "Z" or
    // "+00:00".
    std::optional<minutes> offset;
};

// Read with a clock in Brasília (-03:00): text without an offset is local time there.
TEST(DataHoraIsoTest, FormasAceitas) {
    const RelogioFixo brasilia{utc(2025y / March / 10), -3h};
    const auto t = 17h + 5min + 9s;  // 14:05:09 in Brasília
    // Rows with different offsets share t because they name the same instant: 14:05:09 plus 3h and
    // 22:50:09 minus 5h45min both give 17:05:09 UTC. Fractions of a second are dropped, and a bare
    // date means local midnight, 03:00 UTC.
    const std::vector<CasoAceito> casos = {
        {"2025-03-10T14:05:09-03:00", utc(2025y / March / 10, t), -180min},
        {"2025-03-10T14:05:09.123-03:00", utc(2025y / March / 10, t), -180min},
        {"2025-03-10T14:05:09,5-03:00", utc(2025y / March / 10, t), -180min},
        {"2025-03-10T14:05:09-0300", utc(2025y / March / 10, t), -180min},
        {"2025-03-10T14:05:09-03", utc(2025y / March / 10, t), -180min},
        {"2025-03-10T22:50:09+05:45", utc(2025y / March / 10, t), 345min},
        {"2025-03-10T17:05:09Z", utc(2025y / March / 10, t), 0min},
        {"2025-03-10t17:05:09z", utc(2025y / March / 10, t), 0min},
        {"2025-03-10 17:05:09+00:00", utc(2025y / March / 10, t), 0min},
        {"2025-03-10T17:05Z", utc(2025y / March / 10, 17h + 5min), 0min},
        {"2025-03-10T14:05:09", utc(2025y / March / 10, t), std::nullopt},
        {"2025-03-10 14:05", utc(2025y / March / 10, 17h + 5min), std::nullopt},
        {"2025-03-10", utc(2025y / March / 10, 3h), std::nullopt},
        {"  2025-03-10T14:05:09-03:00\n", utc(2025y / March / 10, t), -180min},
        // The offset carries the date across midnight.
        {"2025-03-10T23:30:00-03:00", utc(2025y / March / 11, 2h + 30min), -180min},
        {"2024-02-29T00:00:00Z", utc(2024y / February / 29), 0min},
    };
    for (const auto& caso : casos) {
        const auto lido = lerDataHoraIso(caso.texto, brasilia);
        // Stops the test here, since reading through an empty optional below would be undefined
        // behaviour.
        ASSERT_TRUE(lido.has_value()) << caso.texto;
        EXPECT_EQ(lido->instante, caso.instante) << caso.texto;
        EXPECT_EQ(lido->offset, caso.offset) << caso.texto;
    }
}

TEST(DataHoraIsoTest, FormasRecusadas) {
    const RelogioFixo brasilia{utc(2025y / March / 10), -3h};
    // The last two texts are well formed and still refused, so the year has limits at both ends.
    // "2025-02-29" fails because 2025 is not a leap year.
    for (const char* texto : {
             "",
             "   ",
             "10/03/2025",
             "2025-3-10",
             "2025-02-29",
             "2025-03-10T",
             "2025-03-10T14",
             "2025-03-10T24:00:00",
             "2025-03-10T14:60",
             "2025-03-10T14:05:60Z",
             "2025-03-10T14:05:09.Z",
             "2025-03-10T14:05:09-03:",
             "2025-03-10T14:05:09-3",
             "2025-03-10T14:05:09+24:00",
             "2025-03-10T14:05:09-03:60",
             "2025-03-10T14:05:09 -03:00",
             "2025-03-10T14:05:09-03:00x",
             "2025-03-10T14:05:09ZZ",
             "2025-03-10X14:05:09",
             "1677-12-31T12:00:00Z",
             "2262-01-01",
         }) {
        EXPECT_EQ(lerDataHoraIso(texto, brasilia), std::nullopt) << texto;
    }
}

// Summer time starting at 03:00 UTC: local midnight at -03:00 becomes 01:00 at -02:00.
class RelogioComHorarioDeVerao final : public Relogio {
  public:
    static constexpr sys_seconds kInicio = sys_days{2018y / November / 4} + 3h;
    sys_seconds agora() const override { return kInicio; }
    // The comparison is strict, so the starting instant itself already has the new offset.
    seconds offsetLocal(sys_seconds instante) const override { return instante < kInicio ? -3h : -2h; }
};

TEST(DataHoraIsoTest, HoraLocalLogoAposMudancaDeOffset) {
    const RelogioComHorarioDeVerao relogio;
    const auto antes = lerDataHoraIso("2018-11-03T23:30:00", relogio);
    const auto depois = lerDataHoraIso("2018-11-04T01:30:00", relogio);
    ASSERT_TRUE(antes && depois);
    // 23:30 at -03:00 is 02:30 UTC on the next day, half an hour before the change, so the old
    // offset still holds.
    EXPECT_EQ(antes->instante, utc(2018y / November / 4, 2h + 30min));
    // 01:30 exists only at -02:00: 03:30 UTC, not 04:30 (read as -03:00, taken from the text as if UTC).
    EXPECT_EQ(depois->instante, utc(2018y / November / 4, 3h + 30min));
    // Going back to local time must return what was typed: 03:30 UTC minus 2h is 01:30.
    EXPECT_EQ(relogio.paraLocal(depois->instante).time_since_epoch(),
              (sys_days{2018y / November / 4} + 1h + 30min).time_since_epoch());
}

}  // namespace
}  // namespace quenora
