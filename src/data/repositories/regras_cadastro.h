#pragma once

#include <optional>

#include "data/db/companions.h"
#include "data/db/rows.h"

// The checks every write of a registration or a note goes through, whichever front end made it
// (forms, quenora-cli, imports): each present value must be well-formed UTF-8 and hold what the
// national layout accepts, so nothing is stored that would only fail when the note is issued.
// Each refusal is a ValidationException naming the field (the companion's member name). Absent
// values are left alone: a partial update checks what it writes.
namespace quenora::regras_cadastro {

// Also writes the CNPJ without its mask (digits and upper-case letters).
void validarEmpresa(EmpresasCompanion& dados);
// `atual`: the stored customer of an update, whose document type a new document is checked
// against when the update carries no type. Also writes the document and the CEP without masks.
void validarTomador(TomadoresCompanion& dados, const std::optional<Tomadore>& atual);
void validarServico(ServicosCompanion& dados);
void validarNota(const NotasCompanion& dados);

}  // namespace quenora::regras_cadastro
