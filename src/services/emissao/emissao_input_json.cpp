/*
 * Turns JSON text into an EmissaoInput, one member at a time, and refuses what it does not
 * recognise. lerEmissaoInputJson parses the text, then walks the object once; for each member it
 * builds small readers bound to that name and value, and a chain of name comparisons picks the
 * reader and the field to fill. Taxation names go to lerTributacao, which borrows the readers that
 * accept null. A field absent from the JSON keeps its default-constructed value, as presence is
 * not checked here.
 */
#include "services/emissao/emissao_input_json.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/errors/app_exception.h"
#include "core/utils/json_estrito.h"

namespace quenora {

namespace {

// The note's taxation fields, flat beside the others; false for any other field.
template <class Inteiro, class Texto>
bool lerTributacao(const std::string& campo, const nlohmann::json& v, TributacaoNota& t, Inteiro inteiro,
                   Texto texto) {
    // Only fields of type optional int64 fit this table of member pointers; one of another type
    // needs its own branch below.
    const std::pair<const char*, std::optional<std::int64_t> TributacaoNota::*> valores[] = {
        {"descontoIncondicionadoCentavos", &TributacaoNota::descontoIncondicionadoCentavos},
        {"descontoCondicionadoCentavos", &TributacaoNota::descontoCondicionadoCentavos},
        {"aliquotaPisEscalada", &TributacaoNota::aliquotaPisEscalada},
        {"aliquotaCofinsEscalada", &TributacaoNota::aliquotaCofinsEscalada},
        {"retencaoCpCentavos", &TributacaoNota::retencaoCpCentavos},
        {"retencaoIrrfCentavos", &TributacaoNota::retencaoIrrfCentavos},
        {"retencaoCsllCentavos", &TributacaoNota::retencaoCsllCentavos},
    };
    for (const auto& [nome, membro] : valores) {
        if (campo == nome) {
            // With the reader passed in by lerEmissaoInputJson, null stores an empty optional,
            // while 1.5 throws before anything is stored.
            t.*membro = inteiro();
            return true;
        }
    }
    if (campo == "tribIssqn") {
        const auto valor = inteiro();
        // The reader lets null through as empty, but tribIssqn has no empty state, so null is
        // refused here.
        if (!valor) {
            throw BusinessException("JSON inválido: o campo tribIssqn deve ser um número inteiro.");
        }
        t.tribIssqn = static_cast<int>(*valor);
    } else if (campo == "tipoImunidade") {
        const auto valor = inteiro();
        t.tipoImunidade = valor ? std::optional(static_cast<int>(*valor)) : std::nullopt;
    } else if (campo == "paisResultado") {
        t.paisResultado = texto();
    } else if (campo == "cstPisCofins") {
        t.cstPisCofins = texto();
    } else if (campo == "pisCofinsRetido") {
        if (!v.is_boolean()) {
            throw BusinessException("JSON inválido: o campo pisCofinsRetido deve ser true ou false.");
        }
        t.pisCofinsRetido = v.get<bool>();
    } else {
        // Not yet an error: the caller still has names of its own to compare after this call.
        return false;
    }
    return true;
}

}  // namespace

EmissaoInput lerEmissaoInputJson(std::string_view texto) {
    // Starts as JSON null, so a parse that throws leaves a non-object for the check below to
    // refuse.
    nlohmann::json json;
    try {
        json = lerJsonSemChavesRepetidas(texto);
    } catch (const nlohmann::json::exception&) {
        // Malformed text, or a number beyond a double: refused below with the shape expected.
    }
    // Valid JSON such as [] or 12 is refused here too, while {} passes and yields the defaults.
    if (!json.is_object()) {
        throw BusinessException("JSON inválido: esperado um objeto com os campos de EmissaoInput.");
    }
    EmissaoInput entrada;
    for (const auto& [campo, v] : json.items()) {
        // Each field of its own JSON type: 1.5 is no number of cents, "12" no id.
        auto inteiro = [&campo = campo, &v = v]() -> std::int64_t {
            // Tests the stored type, not the value: 1500 passes, but 1500.0 is a float and is
            // refused, as is null.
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
        // Null has to be tested first, because inteiro() and textoDe() refuse it.
        auto inteiroOpcional = [&]() { return v.is_null() ? std::nullopt : std::optional(inteiro()); };
        auto textoOpcional = [&]() { return v.is_null() ? std::nullopt : std::optional(textoDe()); };
        // The lerTributacao condition further down stores the value itself, so its branch is
        // empty.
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
            // An empty text is accepted; emitir then uses the company's own municipality.
            entrada.codigoMunicipioIbgePrestacao = textoDe();
        } else if (campo == "issRetido") {
            if (!v.is_boolean()) {
                throw BusinessException("JSON inválido: o campo issRetido deve ser true ou false.");
            }
            entrada.issRetido = v.get<bool>();
        } else if (campo == "aliquotaIssEscalada") {
            // A null rate passes even with issRetido true; emitir refuses that pair later,
            // whatever order the fields came in.
            entrada.aliquotaIssEscalada = v.is_null() ? std::nullopt : std::optional(inteiro());
        } else if (campo == "notaId") {
            // Null or absent makes emitir create a new draft; a number makes it load that stored
            // note.
            entrada.notaId = v.is_null() ? std::nullopt : std::optional(inteiro());
        } else if (lerTributacao(campo, v, entrada.tributacao, inteiroOpcional, textoOpcional)) {
        } else if (campo == "notaSubstituidaId") {
            entrada.notaSubstituidaId = inteiroOpcional();
        } else if (campo == "motivoSubstituicao") {
            entrada.motivoSubstituicao = inteiroOpcional();
        } else if (campo == "justificativaSubstituicao") {
            entrada.justificativaSubstituicao = textoOpcional();
        } else {
            // Refusing unknown names keeps a misspelt optional field from being dropped silently.
            throw BusinessException("Campo desconhecido no JSON: " + campo + ".");
        }
    }
    return entrada;
}

}  // namespace quenora
