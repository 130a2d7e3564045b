#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace quenora {

// The timer of a debounce: each restart drops the pending action, so the action runs once,
// after the given time without another restart. Tests hand the controllers one they fire.
class TemporizadorDebounce {
  public:
    virtual ~TemporizadorDebounce() = default;

    virtual void reiniciar(std::chrono::milliseconds intervalo, std::function<void()> acao) = 0;
    virtual void cancelar() = 0;
    virtual bool ativo() const = 0;

    // A single-shot QTimer of the calling thread; the action runs on that thread.
    static std::unique_ptr<TemporizadorDebounce> comQTimer();
};

}  // namespace quenora
