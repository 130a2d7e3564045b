/*
 * Parses JSON while checking its keys through the nlohmann parser callback. A stack of key sets
 * follows the nesting, one set for each open object, so a key may recur in different objects but
 * not within one.
 */
#include "core/utils/json_estrito.h"

#include <set>
#include <vector>

#include "core/errors/app_exception.h"

namespace quenora {

nlohmann::json lerJsonSemChavesRepetidas(std::string_view texto) {
    using nlohmann::json;
    // The keys seen so far in each object being read, innermost last.
    std::vector<std::set<std::string>> chavesPorObjeto;
    const json::parser_callback_t conferir = [&](int, json::parse_event_t evento, json& valor) {
        switch (evento) {
            case json::parse_event_t::object_start:
                chavesPorObjeto.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!chavesPorObjeto.empty()) {
                    // Brings the enclosing object's keys back into force: {"a": {"a": 1}, "a": 2}
                    // passes the inner "a" and is refused at the last one.
                    chavesPorObjeto.pop_back();
                }
                break;
            case json::parse_event_t::key:
                if (!chavesPorObjeto.empty() &&
                    !chavesPorObjeto.back().insert(valor.get<std::string>()).second) {
                    throw ValidationException("JSON inválido: a chave \"" + valor.get<std::string>() +
                                              "\" aparece mais de uma vez no mesmo objeto.");
                }
                break;
            default:
                break;
        }
        // True keeps the value just read; false would make the parser discard it from the result.
        return true;
    };
    return json::parse(texto, conferir);
}

}  // namespace quenora
