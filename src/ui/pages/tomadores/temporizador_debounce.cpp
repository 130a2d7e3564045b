/*
 * Implements the debounce timer on a single-shot QTimer. reiniciar() replaces the stored action
 * and starts the wait again; the timeout takes the action out of _acao before running it, so an
 * action stored by a restart from inside it is kept.
 */
#include "ui/pages/tomadores/temporizador_debounce.h"

#include <QTimer>

#include <utility>

namespace quenora {

namespace {

class TemporizadorQt final : public TemporizadorDebounce {
  public:
    TemporizadorQt() {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            // The action may restart the timer: it runs from a copy.
            auto acao = std::exchange(_acao, nullptr);
            if (acao) {
                acao();
            }
        });
    }

    void reiniciar(std::chrono::milliseconds intervalo, std::function<void()> acao) override {
        _acao = std::move(acao);
        _timer.start(intervalo);
    }

    void cancelar() override {
        _timer.stop();
        // Also releases whatever the dropped action had captured.
        _acao = nullptr;
    }

    bool ativo() const override { return _timer.isActive(); }

  private:
    QTimer _timer;
    std::function<void()> _acao;
};

}  // namespace

std::unique_ptr<TemporizadorDebounce> TemporizadorDebounce::comQTimer() {
    return std::make_unique<TemporizadorQt>();
}

}  // namespace quenora
