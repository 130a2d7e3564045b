/*
 * Keeps one QJSValue behind a shared pointer and remembers the thread it was created on. Copying,
 * assigning, calling and destroying compare the current thread with that one; move construction
 * does not. A moved-from object holds nothing, and calling it has no effect.
 */
#include "app/retorno_qml.h"

#include <QThread>

#include <utility>

namespace quenora {

struct RetornoQml::Funcao {
    explicit Funcao(QJSValue f) : valor(std::move(f)) {}
    ~Funcao() {
        Q_ASSERT_X(QThread::currentThread() == thread, "RetornoQml",
                   "função QML liberada fora da thread da interface");
    }
    Funcao(const Funcao&) = delete;
    Funcao& operator=(const Funcao&) = delete;

    QJSValue valor;
    // Constructing the holder fixes its thread, so construction belongs on the engine's thread.
    QThread* const thread = QThread::currentThread();
};

RetornoQml::RetornoQml(QJSValue funcao) : _funcao(std::make_shared<Funcao>(std::move(funcao))) {}

RetornoQml::RetornoQml(const RetornoQml& outro) : _funcao(outro._funcao) {
    // Checked after the pointer is copied, because the check reads this object's own function.
    verificarThread("função QML copiada fora da thread da interface");
}

RetornoQml& RetornoQml::operator=(const RetornoQml& outro) {
    // Covers the function being replaced; the second check covers the one taken in.
    verificarThread("função QML liberada fora da thread da interface");
    _funcao = outro._funcao;
    verificarThread("função QML copiada fora da thread da interface");
    return *this;
}

RetornoQml& RetornoQml::operator=(RetornoQml&& outro) noexcept {
    verificarThread("função QML liberada fora da thread da interface");
    _funcao = std::move(outro._funcao);
    return *this;
}

RetornoQml::~RetornoQml() {
    verificarThread("função QML liberada fora da thread da interface");
}

void RetornoQml::operator()(const QJSValueList& argumentos) const {
    verificarThread("função QML chamada fora da thread da interface");
    if (_funcao && _funcao->valor.isCallable()) {
        _funcao->valor.call(argumentos);
    }
}

void RetornoQml::verificarThread(const char* falha) const {
    // A moved-from copy holds nothing and may end anywhere.
    Q_ASSERT_X(!_funcao || QThread::currentThread() == _funcao->thread, "RetornoQml", falha);
    // Without assertions the parameter would otherwise be unused.
    Q_UNUSED(falha);
}

}  // namespace quenora
