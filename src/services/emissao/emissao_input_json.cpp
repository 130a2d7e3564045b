#include "services/emissao/emissao_input_json.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/errors/app_exception.h"
#include "core/utils/json_estrito.h"

namespace quenora {

EmissaoInput lerEmissaoInputJson(std::string_view texto) {
    nlohmann::json json;
    try {
        json = lerJsonSemChavesRepetidas(texto);
    } catch (const nlohmann::json::exception&) {
        // Malformed text, or a number beyond a double: refused below with the shape expected.
    }
    if (!json.is_object()) {
        throw BusinessException("JSON inválido: esperado um objeto com os campos de EmissaoInput.");
    }
    EmissaoInput entrada;
    for (const auto& [campo, v] : json.items()) {
        // Each field of its own JSON type: 1.5 is no number of cents, "12" no id.
        auto inteiro = [&campo = campo, &v = v]() -> std::int64_t {
            if (!v.is_number_integer()) {
                throw BusinessException("JSON inválido: o campo " + campo + " deve ser um número inteiro.");
            }
            return v.get<std::int64_t>();
        };
        auto textoDe = [&campo = campo, &v = v]() -> std::string {
            if (!v.is_string()) {
                throw BusinessException("JSON inválido: o campo " + campo + " deve ser um texto.");
            }
            return v.get<std::string>();
        };
        if (campo == "tomadorId") {
            entrada.tomadorId = inteiro();
        } else if (campo == "competencia") {
            entrada.competencia = textoDe();
        } else if (campo == "codigoNbs") {
            entrada.codigoNbs = textoDe();
        } else if (campo == "codigoTribIss") {
            entrada.codigoTribIss = textoDe();
        } else if (campo == "valorCentavos") {
            entrada.valorCentavos = inteiro();
        } else if (campo == "descricaoServico") {
            entrada.descricaoServico = textoDe();
        } else if (campo == "observacoes") {
            entrada.observacoes = v.is_null() ? std::nullopt : std::optional(textoDe());
        } else if (campo == "codigoMunicipioIbgePrestacao") {
            entrada.codigoMunicipioIbgePrestacao = textoDe();
        } else if (campo == "issRetido") {
            if (!v.is_boolean()) {
                throw BusinessException("JSON inválido: o campo issRetido deve ser true ou false.");
            }
            entrada.issRetido = v.get<bool>();
        } else if (campo == "aliquotaIssEscalada") {
            entrada.aliquotaIssEscalada = v.is_null() ? std::nullopt : std::optional(inteiro());
        } else if (campo == "notaId") {
            entrada.notaId = v.is_null() ? std::nullopt : std::optional(inteiro());
        } else {
            throw BusinessException("Campo desconhecido no JSON: " + campo + ".");
        }
    }
    return entrada;
}

}  // namespace quenora
