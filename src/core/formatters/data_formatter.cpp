/*
 * Formats UTC instants as local date text, either day-first for display or ISO 8601 with an
 * offset. Each formatter first splits the instant into local calendar and clock fields through the
 * given Relogio, which alone decides the time zone.
 */
#include "core/formatters/data_formatter.h"

#include <cstdio>
#include <cstdlib>

namespace quenora {

namespace {

struct Partes {
    int ano;
    unsigned mes;
    unsigned dia;
    long hora;
    long minuto;
    long segundo;
};

Partes partesLocais(std::chrono::sys_seconds valor, const Relogio& relogio) {
    const auto local = relogio.paraLocal(valor);
    // floor rounds towards the past, so the remainder stays within one day even before 1970: local
    // second -1 gives 31/12/1969 and 23:59:59.
    const auto dias = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day data{dias};
    const std::chrono::hh_mm_ss hora{local - dias};
    return {static_cast<int>(data.year()),
            static_cast<unsigned>(data.month()),
            static_cast<unsigned>(data.day()),
            static_cast<long>(hora.hours().count()),
            static_cast<long>(hora.minutes().count()),
            static_cast<long>(hora.seconds().count())};
}

}  // namespace

std::string DataFormatter::formatDate(std::optional<std::chrono::sys_seconds> valor, const Relogio& relogio) {
    if (!valor) {
        return "-";
    }
    const auto p = partesLocais(*valor, relogio);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d", p.dia, p.mes, p.ano);
    return texto;
}

std::string DataFormatter::formatDateTimeWithSeconds(std::optional<std::chrono::sys_seconds> valor,
                                                     const Relogio& relogio) {
    if (!valor) {
        return "-";
    }
    const auto p = partesLocais(*valor, relogio);
    char texto[48];
    std::snprintf(texto, sizeof texto, "%02u/%02u/%04d %02ld:%02ld:%02ld", p.dia, p.mes, p.ano, p.hora,
                  p.minuto, p.segundo);
    return texto;
}

std::string DataFormatter::formatIso8601WithOffset(std::chrono::sys_seconds valor, const Relogio& relogio) {
    const auto p = partesLocais(valor, relogio);
    // The offset is asked for the same instant, so it matches the local fields where the zone's
    // offset changes over time. Whole minutes are kept.
    const auto offsetMinutos =
        std::chrono::duration_cast<std::chrono::minutes>(relogio.offsetLocal(valor)).count();
    const char sinal = offsetMinutos < 0 ? '-' : '+';
    // The sign is written apart, so division and remainder work on a positive number: -180 minutes
    // gives '-', then 03 and 00.
    const long absoluto = std::labs(static_cast<long>(offsetMinutos));
    // The digit writer below has fixed widths, so years must fit four digits and offset hours two;
    // other values go to snprintf.
    if (p.ano >= 0 && p.ano <= 9999 && absoluto < 100 * 60) {
        // Written by hand: every DPS and event carries one, and snprintf costs more than the rest of
        // the element.
        std::string texto;
        // The exact length: 10 for the date, 1 for the T, 8 for the time and 6 for the offset.
        texto.reserve(25);
        const auto digitos = [&](long valor, int quantos) {
            // Emits digits from the highest place down, keeping leading zeros: 7 in two places
            // gives 7 / 10 % 10 = 0, then 7.
            for (long divisor = quantos == 4 ? 1000 : 10; divisor > 0; divisor /= 10) {
                texto.push_back(static_cast<char>('0' + valor / divisor % 10));
            }
        };
        digitos(p.ano, 4);
        texto.push_back('-');
        digitos(p.mes, 2);
        texto.push_back('-');
        digitos(p.dia, 2);
        texto.push_back('T');
        digitos(p.hora, 2);
        texto.push_back(':');
        digitos(p.minuto, 2);
        texto.push_back(':');
        digitos(p.segundo, 2);
        texto.push_back(sinal);
        digitos(absoluto / 60, 2);
        texto.push_back(':');
        digitos(absoluto % 60, 2);
        return texto;
    }
    // Here the widths are minimums, so a longer year or offset is written in full.
    char texto[64];
    std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02ld:%02ld:%02ld%c%02ld:%02ld", p.ano, p.mes, p.dia,
                  p.hora, p.minuto, p.segundo, sinal, absoluto / 60, absoluto % 60);
    return texto;
}

}  // namespace quenora
