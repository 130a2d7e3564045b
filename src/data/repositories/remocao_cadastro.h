#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenora {

class NotaRepo;
class ServicoRepo;
class TomadorRepo;

// Customers and services that any note references stay: the notes' fiscal history points at
// them. Every front end removes them through these.

// The count of notes that reference the entry when there are any (nothing changes); otherwise
// the entry is hidden and none comes back (also for an unknown id).
std::optional<std::int64_t> removerTomadorSemNotas(NotaRepo& notas, TomadorRepo& tomadores, std::int64_t id);
std::optional<std::int64_t> removerServicoSemNotas(NotaRepo& notas, ServicoRepo& servicos, std::int64_t id);

// Why the removal was refused: "\"Beta Compras\" possui 2 nota(s) associada(s)."
std::string mensagemRemocaoComNotas(std::string_view nome, std::int64_t notas);

}  // namespace quenora
