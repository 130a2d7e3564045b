#pragma once

#include <cstdint>
#include <optional>

namespace quenora {

// What the company selector needs from the configuration screen's controller, registered
// under this type by the configuration page's binding. When it is not registered the selector
// behaves as if the form had no unsaved changes and no company loaded.
class FormularioEmpresa {
  public:
    virtual ~FormularioEmpresa() = default;
    virtual bool temAlteracoesNaoSalvas() const = 0;
    // The company loaded in the form; none for a new company.
    virtual std::optional<std::int64_t> empresaCarregadaId() const = 0;
    // Loads `empresaId`, or the active company when none.
    virtual void carregar(std::optional<std::int64_t> empresaId) = 0;
    virtual void iniciarNova() = 0;
};

}  // namespace quenora
