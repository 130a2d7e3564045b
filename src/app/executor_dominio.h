#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace quenora {

// The text form of a failure carried by an exception_ptr: toString() for the AppException
// family, what() for other exceptions.
std::string textoDaFalha(const std::exception_ptr& falha);

// Runs domain calls off the UI thread and applies their results on it. The work runs on a
// pool thread; `aoConcluir` / `aoFalhar` run later on the UI thread, and only while `receptor`
// still exists. The work captures the services it uses by shared_ptr, so a page closing in
// the meantime does not destroy them under it.
class ExecutorDominio {
  public:
    // `receptor` must be created on the UI thread.
    template <class Trabalho, class Concluir>
    static void executar(QObject* receptor, Trabalho trabalho, Concluir aoConcluir,
                         std::function<void(std::exception_ptr)> aoFalhar = {}) {
        QPointer<QObject> guarda(receptor);
        pool().start([guarda, trabalho = std::move(trabalho), aoConcluir = std::move(aoConcluir),
                      aoFalhar = std::move(aoFalhar)]() mutable {
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Trabalho&>>) {
                    trabalho();
                    naThreadDaInterface(guarda, [aoConcluir]() mutable { aoConcluir(); });
                } else {
                    auto resultado = std::make_shared<std::invoke_result_t<Trabalho&>>(trabalho());
                    naThreadDaInterface(
                        guarda, [aoConcluir, resultado]() mutable { aoConcluir(std::move(*resultado)); });
                }
            } catch (...) {
                auto falha = std::current_exception();
                naThreadDaInterface(guarda, [aoFalhar, falha] {
                    if (aoFalhar) {
                        aoFalhar(falha);
                    } else {
                        registrarFalhaSemTratamento(falha);
                    }
                });
            }
        });
    }

    // Posts `acao` to the UI thread; it runs only if `guarda` is still alive then.
    template <class T, class Acao>
    static void naThreadDaInterface(QPointer<T> guarda, Acao acao) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarda, acao = std::move(acao)]() mutable {
                if (guarda) {
                    acao();
                }
            },
            Qt::QueuedConnection);
    }

    // Waits for every queued domain call (tests and orderly shutdown), at most `msTimeout`.
    static bool aguardarOcioso(int msTimeout);

  private:
    static QThreadPool& pool();
    static void registrarFalhaSemTratamento(const std::exception_ptr& falha);
};

}  // namespace quenora
