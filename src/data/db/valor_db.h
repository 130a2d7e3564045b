#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/db/rows.h"

namespace quenora {

// One SQLite value: NULL, INTEGER, REAL or TEXT.
using ValorDb = std::variant<std::monostate, std::int64_t, double, std::string>;
using Parametros = std::vector<ValorDb>;

struct ValorColuna {
    std::string coluna;  // SQL column name
    ValorDb valor;
};
using ValoresColunas = std::vector<ValorColuna>;

// A companion's column: absent, or present with a value (which for a nullable column is
// itself optional: present(none) writes NULL).
template <class T>
using Campo = std::optional<T>;

template <class T>
struct EhOptional : std::false_type {};
template <class T>
struct EhOptional<std::optional<T>> : std::true_type {};

template <class T>
ValorDb paraValorDb(const T& valor) {
    if constexpr (EhOptional<T>::value) {
        return valor ? paraValorDb(*valor) : ValorDb{};
    } else if constexpr (std::is_same_v<T, bool>) {
        return std::int64_t{valor ? 1 : 0};
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(valor);
    } else if constexpr (std::is_same_v<T, DataHora>) {
        return static_cast<std::int64_t>(valor.time_since_epoch().count());
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(valor);
    } else {
        return std::string(valor);
    }
}

// Adds the column to the list when the companion's field is present.
template <class T>
void incluirSePresente(ValoresColunas& valores, std::string_view coluna, const Campo<T>& campo) {
    if (campo) {
        valores.push_back({std::string(coluna), paraValorDb(*campo)});
    }
}

// One result row. Values are read by position (mappers select explicit column lists)
// or by column name (ad-hoc queries). A row either owns its values or is a view of the
// current row of a running statement (AppDatabase::selectCada), which reads each value
// straight from SQLite and is valid only inside the callback it is given to.
class LinhaDb {
  public:
    LinhaDb(std::shared_ptr<const std::vector<std::string>> nomes, std::vector<ValorDb> valores)
        : _nomes(std::move(nomes)), _valores(std::move(valores)) {}

    // A view of a statement's current row (a sqlite3_stmt*, kept opaque here).
    static LinhaDb vista(std::shared_ptr<const std::vector<std::string>> nomes, void* statement) {
        LinhaDb linha(std::move(nomes), {});
        linha._statement = statement;
        return linha;
    }

    std::size_t tamanho() const noexcept { return _statement ? _nomes->size() : _valores.size(); }
    const ValorDb& operator[](std::size_t i) const { return _valores.at(i); }
    std::size_t indice(std::string_view coluna) const;

    template <class T>
    T ler(std::size_t i) const {
        if (_statement != nullptr) {
            return lerDaVista<T>(i);
        }
        return converter<T>(_valores.at(i));
    }
    template <class T>
    T ler(std::string_view coluna) const {
        return ler<T>(indice(coluna));
    }

    template <class T>
    static T converter(const ValorDb& valor) {
        if constexpr (EhOptional<T>::value) {
            if (std::holds_alternative<std::monostate>(valor)) {
                return std::nullopt;
            }
            return converter<typename T::value_type>(valor);
        } else if constexpr (std::is_same_v<T, bool>) {
            return inteiro(valor) != 0;
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(inteiro(valor));
        } else if constexpr (std::is_same_v<T, DataHora>) {
            return DataHora(std::chrono::seconds(inteiro(valor)));
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(real(valor));
        } else {
            return texto(valor);
        }
    }

  private:
    template <class T>
    T lerDaVista(std::size_t i) const {
        if constexpr (EhOptional<T>::value) {
            if (vistaNula(i)) {
                return std::nullopt;
            }
            return lerDaVista<typename T::value_type>(i);
        } else if constexpr (std::is_same_v<T, bool>) {
            return vistaInteiro(i) != 0;
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<T>(vistaInteiro(i));
        } else if constexpr (std::is_same_v<T, DataHora>) {
            return DataHora(std::chrono::seconds(vistaInteiro(i)));
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(real(vistaValor(i)));
        } else {
            return vistaTexto(i);
        }
    }

    bool vistaNula(std::size_t i) const;
    std::int64_t vistaInteiro(std::size_t i) const;
    std::string vistaTexto(std::size_t i) const;
    ValorDb vistaValor(std::size_t i) const;

    static std::int64_t inteiro(const ValorDb& valor);
    static double real(const ValorDb& valor);
    static std::string texto(const ValorDb& valor);

    std::shared_ptr<const std::vector<std::string>> _nomes;
    std::vector<ValorDb> _valores;
    void* _statement = nullptr;
};

}  // namespace quenora
