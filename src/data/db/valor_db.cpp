/*
 * Reads typed values out of a result row, whether it owns its values or is a view of a running
 * statement. The view readers take a value straight from SQLite when its storage class already
 * matches, and otherwise build a ValorDb and pass it to the static converters. Those converters
 * also serve owned rows, so both kinds of row follow the same conversion rules.
 */
#include "data/db/valor_db.h"

#include <sqlite3.h>

#include <cmath>
#include <stdexcept>

#include "data/db/conexao_sqlite.h"

namespace quenora {

// Linear, case-sensitive search; when a join repeats a name, the first position wins.
std::size_t LinhaDb::indice(std::string_view coluna) const {
    for (std::size_t i = 0; i < _nomes->size(); ++i) {
        if ((*_nomes)[i] == coluna) {
            return i;
        }
    }
    throw std::out_of_range("coluna ausente no resultado: " + std::string(coluna));
}

namespace {
sqlite3_stmt* comoStatement(void* statement) {
    return static_cast<sqlite3_stmt*>(statement);
}
}  // namespace

bool LinhaDb::vistaNula(std::size_t i) const {
    return sqlite3_column_type(comoStatement(_statement), static_cast<int>(i)) == SQLITE_NULL;
}

// A NULL fails the type test and reaches inteiro(), which throws.
std::int64_t LinhaDb::vistaInteiro(std::size_t i) const {
    auto* stmt = comoStatement(_statement);
    if (sqlite3_column_type(stmt, static_cast<int>(i)) == SQLITE_INTEGER) {
        return sqlite3_column_int64(stmt, static_cast<int>(i));
    }
    return inteiro(vistaValor(i));
}

std::string LinhaDb::vistaTexto(std::size_t i) const {
    auto* stmt = comoStatement(_statement);
    if (sqlite3_column_type(stmt, static_cast<int>(i)) == SQLITE_TEXT) {
        const auto* texto = reinterpret_cast<const char*>(sqlite3_column_text(stmt, static_cast<int>(i)));
        // The byte count is asked for after the text, so it measures that UTF-8 form, and embedded
        // NULs survive.
        return std::string(texto, static_cast<std::size_t>(sqlite3_column_bytes(stmt, static_cast<int>(i))));
    }
    return texto(vistaValor(i));
}

ValorDb LinhaDb::vistaValor(std::size_t i) const {
    return ConexaoSqlite::lerColuna(comoStatement(_statement), static_cast<int>(i));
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
        // Parses a leading number, so "42" gives 42; text without one throws
        // std::invalid_argument.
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
        // Fixed six decimals: 0.5 becomes "0.500000".
        return std::to_string(*d);
    }
    throw std::logic_error("valor NULL lido como texto");
}

}  // namespace quenora
