#pragma once

#include <string>

namespace quenora {

// One error reported by the national NFS-e API ("E0014", "..."). `codigo` is empty for an
// answer that carried no error of the API (an HTML page, a gateway's text); `descricao` is
// then a Portuguese sentence of ours.
struct SefinErro {
    std::string codigo;
    std::string descricao;
    std::string complemento = {};

    bool operator==(const SefinErro&) const = default;
};

// "E0014: descrição", or the description alone when there is no code.
inline std::string textoDoErroSefin(const SefinErro& erro) {
    return erro.codigo.empty() ? erro.descricao : erro.codigo + ": " + erro.descricao;
}

}  // namespace quenora
