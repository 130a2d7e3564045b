#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/registro_servicos.h"

namespace quenora {

// The navigator's observer: tells a page it is visible again after the page above it was
// closed. One per process, registered at start-up.
class RouteObserver {
  public:
    // Cancels the subscription when destroyed.
    class Inscricao {
      public:
        Inscricao() = default;
        Inscricao(std::weak_ptr<std::function<void()>> alvo) : _alvo(std::move(alvo)) {}
        Inscricao(Inscricao&&) noexcept = default;
        Inscricao& operator=(Inscricao&&) noexcept = default;
        ~Inscricao() = default;

      private:
        friend class RouteObserver;
        std::shared_ptr<std::function<void()>> _dono;
        std::weak_ptr<std::function<void()>> _alvo;
    };

    [[nodiscard]] Inscricao inscrever(RegistroServicos::PaginaId pagina, std::function<void()> aoVoltar);

    // Called by the navigator when `pagina` is on top again after a pop.
    void notificarVisivelNovamente(RegistroServicos::PaginaId pagina);

  private:
    struct Entrada {
        RegistroServicos::PaginaId pagina;
        std::weak_ptr<std::function<void()>> aoVoltar;
    };
    std::vector<Entrada> _entradas;
};

}  // namespace quenora
