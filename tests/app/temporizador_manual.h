#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui/pages/tomadores/temporizador_debounce.h"

// A debounce timer the test fires by hand; the test keeps the shared state after handing the
// timer to a controller.
class TemporizadorManual final : public quenora::TemporizadorDebounce {
  public:
    struct Estado {
        std::optional<std::chrono::milliseconds> intervalo;
        std::function<void()> acao;
        int reinicios = 0;

        // Runs the pending action as the timer would; false when none is pending.
        bool disparar() {
            auto pendente = std::exchange(acao, nullptr);
            if (!pendente) {
                return false;
            }
            pendente();
            return true;
        }
    };

    explicit TemporizadorManual(std::shared_ptr<Estado> estado) : _estado(std::move(estado)) {}

    void reiniciar(std::chrono::milliseconds intervalo, std::function<void()> acao) override {
        _estado->intervalo = intervalo;
        _estado->acao = std::move(acao);
        ++_estado->reinicios;
    }
    void cancelar() override { _estado->acao = nullptr; }
    bool ativo() const override { return static_cast<bool>(_estado->acao); }

  private:
    std::shared_ptr<Estado> _estado;
};
