#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quenora {

// A one-shot timer that can be replaced in tests: scheduling again cancels the pending shot.
class Temporizador {
  public:
    virtual ~Temporizador() = default;
    virtual void agendar(std::chrono::milliseconds atraso, std::function<void()> acao) = 0;
    virtual void cancelar() = 0;
    virtual bool pendente() const = 0;
};

// On the UI thread's event loop.
class TemporizadorQt final : public Temporizador {
  public:
    TemporizadorQt() {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            auto acao = std::move(_acao);
            _acao = nullptr;
            if (acao) {
                acao();
            }
        });
    }
    void agendar(std::chrono::milliseconds atraso, std::function<void()> acao) override {
        _acao = std::move(acao);
        _timer.start(atraso);
    }
    void cancelar() override {
        _timer.stop();
        _acao = nullptr;
    }
    bool pendente() const override { return _timer.isActive(); }

  private:
    QTimer _timer;
    std::function<void()> _acao;
};

}  // namespace quenora
