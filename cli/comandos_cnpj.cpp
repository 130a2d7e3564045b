/*
 * Registers cnpj consultar, which passes the number typed by the user to CnpjWsService and prints
 * the company data it returns as JSON.
 */
#include <string>

#include "comandos.h"
#include "services/cnpj/cnpj_ws_service.h"

namespace quenora::cli {

namespace {

using Json = nlohmann::ordered_json;

// A missing value becomes null, so the key is still present in the output.
Json opcional(const std::optional<std::string>& valor) {
    return valor ? Json(*valor) : Json(nullptr);
}

Json paraJson(const CnpjWsData& d) {
    return {{"cnpj", d.cnpj},
            {"razaoSocial", d.razaoSocial},
            {"logradouro", d.logradouro},
            {"numero", d.numero},
            {"complemento", opcional(d.complemento)},
            {"bairro", d.bairro},
            {"cep", d.cep},
            {"uf", d.uf},
            {"codigoMunicipioIbge", d.codigoMunicipioIbge},
            {"email", opcional(d.email)}};
}

}  // namespace

void registrarComandosCnpj(CLI::App& app) {
    auto* cnpj = app.add_subcommand("cnpj", "Consulta pública de CNPJ");
    cnpj->require_subcommand(1);

    auto* consultar = cnpj->add_subcommand("consultar", "Busca razão social e endereço de um CNPJ");
    // Held as text so that leading zeros and punctuation survive parsing; the callback shares
    // ownership because it runs after registration ends.
    auto numero = std::make_shared<std::string>();
    consultar->add_option("CNPJ", *numero, "CNPJ, com ou sem máscara")->required();
    aoExecutar(*consultar, [numero] { return paraJson(CnpjWsService().consultar(*numero)); });
}

}  // namespace quenora::cli
