#pragma once

#include <functional>
#include <string>

namespace quenora {

// One entry of an official code table (NBS, cTribNac). Identity is the code alone.
struct ItemTabela {
    std::string codigo;
    std::string descricao;

    bool operator==(const ItemTabela& outro) const noexcept { return codigo == outro.codigo; }

    // "codigo — descricao" (em dash U+2014 between blanks).
    std::string toString() const { return codigo + " \u2014 " + descricao; }
};

}  // namespace quenora

template <>
struct std::hash<quenora::ItemTabela> {
    std::size_t operator()(const quenora::ItemTabela& item) const noexcept {
        return std::hash<std::string>{}(item.codigo);
    }
};
