#include "app/executor_dominio.h"

#include "core/errors/app_exception.h"
#include "core/logging/app_logger.h"

namespace quenora {

std::string textoDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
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

void ExecutorDominio::registrarFalhaSemTratamento(const std::exception_ptr& falha) {
    AppLogger().error("[ExecutorDominio] falha sem tratamento: " + textoDaFalha(falha));
}

}  // namespace quenora
