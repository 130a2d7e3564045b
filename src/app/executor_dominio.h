#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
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
//
// The callbacks are only ever moved, never copied, off the UI thread, and both go back in the
// one queued call, where they are released: they may hold what lives on the UI thread alone (a
// QML function, see RetornoQml).
class ExecutorDominio {
  public:
    // `receptor` must be created on the UI thread.
    template <class Trabalho, class Concluir>
    static void executar(QObject* receptor, Trabalho trabalho, Concluir aoConcluir,
                         std::function<void(std::exception_ptr)> aoFalhar = {}) {
        QPointer<QObject> guarda(receptor);
        pool().start([guarda, trabalho = std::move(trabalho),
                      retornos = Retornos<Concluir>{std::move(aoConcluir), std::move(aoFalhar)}]() mutable {
            using Resultado = std::invoke_result_t<Trabalho&>;
            std::exception_ptr falha;
            if constexpr (std::is_void_v<Resultado>) {
                try {
                    trabalho();
                } catch (...) {
                    falha = std::current_exception();
                }
                if (!falha) {
                    naThreadDaInterface(guarda, [r = std::move(retornos)]() mutable { r.aoConcluir(); });
                    return;
                }
            } else {
                std::optional<Resultado> resultado;
                try {
                    resultado.emplace(trabalho());
                } catch (...) {
                    falha = std::current_exception();
                }
                if (resultado) {
                    naThreadDaInterface(guarda,
                                        [r = std::move(retornos), v = std::move(*resultado)]() mutable {
                                            r.aoConcluir(std::move(v));
                                        });
                    return;
                }
            }
            naThreadDaInterface(guarda, [r = std::move(retornos), falha]() mutable {
                if (r.aoFalhar) {
                    r.aoFalhar(falha);
                } else {
                    registrarFalhaSemTratamento(falha);
                }
            });
        });
    }

    // Posts `acao` to the UI thread; it runs only if `guarda` is still alive then. `acao` is
    // released there too, right after it ran (or did not), whichever thread drops the last
    // reference to the queued call itself.
    template <class T, class Acao>
    static void naThreadDaInterface(QPointer<T> guarda, Acao acao) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarda = std::move(guarda), acao = std::move(acao), pendente = ChamadaPendente()]() mutable {
                const auto fim = std::move(pendente);
                auto local = std::move(acao);
                if (guarda) {
                    local();
                }
            },
            Qt::QueuedConnection);
    }

    // Waits for every queued domain call (tests and orderly shutdown), at most `msTimeout`.
    static bool aguardarOcioso(int msTimeout);

    // Tests, on the UI thread: waits until no domain call runs or waits for the UI thread,
    // delivering the queued answers meanwhile (and the work they start in turn). False when
    // `msTimeout` ran out first.
    static bool aguardarRespostas(int msTimeout);

  private:
    template <class Concluir>
    struct Retornos {
        Concluir aoConcluir;
        std::function<void(std::exception_ptr)> aoFalhar;
    };

    // Counts a call posted to the UI thread until it ran or was dropped.
    class ChamadaPendente {
      public:
        ChamadaPendente() { pendentes().fetch_add(1); }
        ChamadaPendente(ChamadaPendente&& outra) noexcept : _ativa(std::exchange(outra._ativa, false)) {}
        ChamadaPendente(const ChamadaPendente&) = delete;
        ChamadaPendente& operator=(const ChamadaPendente&) = delete;
        ChamadaPendente& operator=(ChamadaPendente&&) = delete;
        ~ChamadaPendente() {
            if (_ativa) {
                pendentes().fetch_sub(1);
            }
        }

      private:
        bool _ativa = true;
    };

    static std::atomic<int>& pendentes();
    static QThreadPool& pool();
    static void registrarFalhaSemTratamento(const std::exception_ptr& falha);
};

}  // namespace quenora
