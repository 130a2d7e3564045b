#pragma once

#include <QJSValue>
#include <QJSValueList>

#include <memory>

namespace quenora {

// A QML function kept for a later answer. The JS engine's value storage has no lock: a QJSValue
// may be created, copied, called and released only on the engine's (the UI) thread. Copies
// share one QJSValue, so copying never touches the engine; but every copy, call and release
// must still happen on that thread (asserted in debug builds). Moving is allowed anywhere:
// that is how the function travels through the pool and back in a queued call.
class RetornoQml {
  public:
    explicit RetornoQml(QJSValue funcao);
    RetornoQml(const RetornoQml& outro);
    RetornoQml(RetornoQml&& outro) noexcept = default;
    RetornoQml& operator=(const RetornoQml& outro);
    RetornoQml& operator=(RetornoQml&& outro) noexcept;
    ~RetornoQml();

    // Calls the function with `argumentos`; nothing when it is not a function.
    void operator()(const QJSValueList& argumentos = {}) const;

  private:
    struct Funcao;

    // Asserts (debug builds) that a held function is used on its own thread.
    void verificarThread(const char* falha) const;

    std::shared_ptr<Funcao> _funcao;
};

}  // namespace quenora
