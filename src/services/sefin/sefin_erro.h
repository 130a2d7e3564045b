#pragma once

#include <string>

namespace quenora {

// One error reported by the national NFS-e API ("E0014", "...").
struct SefinErro {
    std::string codigo;
    std::string descricao;

    bool operator==(const SefinErro&) const = default;
};

}  // namespace quenora
