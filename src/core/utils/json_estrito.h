#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace quenora {

// Parses JSON input data. nlohmann keeps the last of repeated keys, so {"valorCentavos": 100,
// "valorCentavos": 5000000} would issue the second amount unnoticed: an object that repeats a
// key is refused with a ValidationException naming it. Malformed text throws
// nlohmann::json::parse_error.
nlohmann::json lerJsonSemChavesRepetidas(std::string_view texto);

}  // namespace quenora
