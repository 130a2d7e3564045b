#include "data/db/valor_db.h"

#include <cmath>
#include <stdexcept>

namespace quenora {

std::size_t LinhaDb::indice(std::string_view coluna) const {
    for (std::size_t i = 0; i < _nomes->size(); ++i) {
        if ((*_nomes)[i] == coluna) {
            return i;
        }
    }
    throw std::out_of_range("coluna ausente no resultado: " + std::string(coluna));
}

std::int64_t LinhaDb::inteiro(const ValorDb& valor) {
    if (const auto* i = std::get_if<std::int64_t>(&valor)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&valor)) {
        // SQLite stores whole seconds; a REAL here (a date-time written with fractions
        // by another program) is truncated toward zero.
        return static_cast<std::int64_t>(std::trunc(*d));
    }
    if (const auto* s = std::get_if<std::string>(&valor)) {
        return std::stoll(*s);
    }
    throw std::logic_error("valor NULL lido como inteiro");
}

double LinhaDb::real(const ValorDb& valor) {
    if (const auto* d = std::get_if<double>(&valor)) {
        return *d;
    }
    return static_cast<double>(inteiro(valor));
}

std::string LinhaDb::texto(const ValorDb& valor) {
    if (const auto* s = std::get_if<std::string>(&valor)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int64_t>(&valor)) {
        return std::to_string(*i);
    }
    if (const auto* d = std::get_if<double>(&valor)) {
        return std::to_string(*d);
    }
    throw std::logic_error("valor NULL lido como texto");
}

}  // namespace quenora
