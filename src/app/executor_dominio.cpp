#include "app/executor_dominio.h"

#include <QDeadlineTimer>

#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"

namespace quenora {

std::string textoDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const AppException& erro) {
        // The screens show the sentence; the exception's type name is for the log.
        return erro.message();
    } catch (const std::exception& erro) {
        return textoDoErro(erro);
    } catch (...) {
        return "Erro desconhecido";
    }
}

QThreadPool& ExecutorDominio::pool() {
    // Qt's shared pool: sized to the machine and torn down by Qt at exit.
    return *QThreadPool::globalInstance();
}

bool ExecutorDominio::aguardarOcioso(int msTimeout) {
    return pool().waitForDone(msTimeout);
}

std::atomic<int>& ExecutorDominio::pendentes() {
    static std::atomic<int> contagem{0};
    return contagem;
}

bool ExecutorDominio::aguardarRespostas(int msTimeout) {
    const QDeadlineTimer prazo(msTimeout);
    for (;;) {
        // A call is counted before the work that posts it ends: an idle pool with nothing
        // counted has nothing left to deliver.
        if (!pool().waitForDone(static_cast<int>(prazo.remainingTime()))) {
            return false;
        }
        if (pendentes().load() == 0) {
            return true;
        }
        if (prazo.hasExpired()) {
            return false;
        }
        QCoreApplication::sendPostedEvents();
    }
}

void ExecutorDominio::registrarFalhaSemTratamento(const std::exception_ptr& falha) {
    AppLogger().error("[ExecutorDominio] falha sem tratamento: " + textoDaFalha(falha));
}

}  // namespace quenora
