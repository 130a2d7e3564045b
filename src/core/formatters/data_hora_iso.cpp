/*
 * Turns ISO-8601 text into an instant in UTC seconds. lerDataHoraIso trims blanks, then passes one
 * Cursor to lerData, lerHora and lerOffset in turn; each goes on where the one before stopped, so
 * the order of the calls is the grammar. The fields are first combined as if they were UTC, and
 * then the written offset, or the clock's local offset when none was written, is subtracted. When
 * a reader fails the whole read ends without a value, so a half-consumed cursor is not used again.
 */
#include "core/formatters/data_hora_iso.h"

#include "core/utils/texto.h"

namespace quenora {

namespace {

using namespace std::chrono;

// Consumes the text left to right; every read fails without consuming.
class Cursor {
  public:
    explicit Cursor(std::string_view texto) : _resto(texto) {}

    bool fim() const { return _resto.empty(); }

    // Takes one character if it is any of `aceitos`: the argument is a set of alternatives, not a
    // sequence.
    bool literal(std::string_view aceitos) {
        if (_resto.empty() || aceitos.find(_resto.front()) == std::string_view::npos) {
            return false;
        }
        _resto.remove_prefix(1);
        return true;
    }

    // Exactly `digitos` decimal digits.
    std::optional<int> numero(std::size_t digitos) {
        if (_resto.size() < digitos) {
            return std::nullopt;
        }
        int valor = 0;
        for (std::size_t i = 0; i < digitos; ++i) {
            if (!texto::ehDigito(_resto[i])) {
                return std::nullopt;
            }
            valor = valor * 10 + (_resto[i] - '0');
        }
        // Consumed only once every digit has passed, so a failure at the second digit leaves the
        // first in place too.
        _resto.remove_prefix(digitos);
        return valor;
    }

    // Returns how many digits were skipped, so that the caller can refuse a separator with none
    // after it.
    std::size_t pularDigitos() {
        std::size_t quantos = 0;
        while (quantos < _resto.size() && texto::ehDigito(_resto[quantos])) {
            ++quantos;
        }
        _resto.remove_prefix(quantos);
        return quantos;
    }

  private:
    // A view of the caller's characters, which must outlive the cursor.
    std::string_view _resto;
};

std::string_view semBrancos(std::string_view texto) {
    constexpr std::string_view kBrancos = " \t\r\n";
    const auto inicio = texto.find_first_not_of(kBrancos);
    if (inicio == std::string_view::npos) {
        // Text of blanks only becomes empty, which lerData then refuses for lack of a year.
        return {};
    }
    return texto.substr(inicio, texto.find_last_not_of(kBrancos) - inicio + 1);
}

std::optional<year_month_day> lerData(Cursor& c) {
    const auto ano = c.numero(4);
    if (!ano || !c.literal("-")) {
        return std::nullopt;
    }
    const auto mes = c.numero(2);
    if (!mes || !c.literal("-")) {
        return std::nullopt;
    }
    const auto dia = c.numero(2);
    if (!dia) {
        return std::nullopt;
    }
    const year_month_day data{year{*ano}, month{static_cast<unsigned>(*mes)},
                              day{static_cast<unsigned>(*dia)}};
    // Two digits can spell month 13 or day 30 of February; ok() refuses such dates.
    return data.ok() ? std::optional(data) : std::nullopt;
}

// "HH:mm", optional ":ss" and a fraction (dropped: the program keeps whole seconds).
std::optional<seconds> lerHora(Cursor& c) {
    const auto hora = c.numero(2);
    if (!hora || *hora > 23 || !c.literal(":")) {
        return std::nullopt;
    }
    const auto minuto = c.numero(2);
    if (!minuto || *minuto > 59) {
        return std::nullopt;
    }
    int segundo = 0;
    if (c.literal(":")) {
        const auto lido = c.numero(2);
        // Seconds end at 59, so a leap second written ":60" is refused.
        if (!lido || *lido > 59) {
            return std::nullopt;
        }
        segundo = *lido;
        // A fraction is looked for only after seconds, and "14:05:09." fails because no digit
        // follows the separator.
        if (c.literal(".,") && c.pularDigitos() == 0) {
            return std::nullopt;
        }
    }
    return hours{*hora} + minutes{*minuto} + seconds{segundo};
}

// What follows the time: "Z", "±hh:mm", "±hhmm" or "±hh". Called only when text remains.
std::optional<minutes> lerOffset(Cursor& c) {
    if (c.literal("Zz")) {
        return minutes{0};
    }
    const bool negativo = c.literal("-");
    if (!negativo && !c.literal("+")) {
        return std::nullopt;
    }
    const auto horas = c.numero(2);
    if (!horas || *horas > 23) {
        return std::nullopt;
    }
    int minutosLidos = 0;
    if (!c.fim()) {
        // The colon is optional, so the result is ignored: "-0300" and "-03:00" read alike, while
        // "-03:" fails at the minutes.
        c.literal(":");
        const auto lido = c.numero(2);
        if (!lido || *lido > 59) {
            return std::nullopt;
        }
        minutosLidos = *lido;
    }
    const minutes offset = hours{*horas} + minutes{minutosLidos};
    // The sign covers hours and minutes together: "-03:30" is -210 minutes, not -180 + 30.
    return negativo ? -offset : offset;
}

}  // namespace

std::optional<DataHoraIso> lerDataHoraIso(std::string_view texto, const Relogio& relogio) {
    Cursor c(semBrancos(texto));
    const auto data = lerData(c);
    if (!data) {
        return std::nullopt;
    }
    seconds horaDoDia{0};
    // Without a separator the time stays midnight and the rest is tried as an offset, so
    // "2025-03-10Z" is midnight UTC.
    if (c.literal("Tt ")) {
        const auto hora = lerHora(c);
        if (!hora) {
            return std::nullopt;
        }
        horaDoDia = *hora;
    }
    const sys_seconds comoUtc = sys_days{*data} + horaDoDia;
    DataHoraIso lido{comoUtc, std::nullopt};
    if (c.fim()) {
        // Local wall-clock time: the offset in force at the instant itself, found from a first
        // estimate, so that times just after a change of offset land right.
        lido.instante = comoUtc - relogio.offsetLocal(comoUtc - relogio.offsetLocal(comoUtc));
    } else {
        lido.offset = lerOffset(c);
        // Text left after the offset makes the whole input invalid.
        if (!lido.offset || !c.fim()) {
            return std::nullopt;
        }
        // Local time is UTC plus the offset, so 14:05 at -03:00 becomes 17:05 UTC.
        lido.instante = comoUtc - *lido.offset;
    }
    if (!instanteRepresentavel(lido.instante)) {
        return std::nullopt;
    }
    return lido;
}

std::optional<sys_seconds> lerInstanteIso(std::string_view texto, const Relogio& relogio) {
    const auto lido = lerDataHoraIso(texto, relogio);
    return lido ? std::optional(lido->instante) : std::nullopt;
}

}  // namespace quenora
