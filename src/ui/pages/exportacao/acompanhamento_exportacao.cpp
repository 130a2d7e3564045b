/*
 * Carries export progress from the worker to the controller through atomics, folding a burst of
 * calls into one queued update.
 */
#include "ui/pages/exportacao/acompanhamento_exportacao.h"

#include "app/executor_dominio.h"
#include "ui/pages/exportacao/exportacao_controller.h"

namespace quenora {

void AcompanhamentoExportacao::progresso(std::int64_t concluidas, std::int64_t total) {
    _total.store(total, std::memory_order_relaxed);
    _concluidas.store(concluidas, std::memory_order_release);
    if (_pendente.exchange(true, std::memory_order_acq_rel)) {
        return;  // an update is on its way and will read these values
    }
    // The captured shared pointer keeps this object alive until the update has run.
    ExecutorDominio::naThreadDaInterface(_controlador, [eu = shared_from_this()] {
        // Cleared before the reads, so a call made after them posts a new update.
        eu->_pendente.store(false, std::memory_order_release);
        const std::int64_t total = eu->_total.load(std::memory_order_relaxed);
        const std::int64_t concluidas = eu->_concluidas.load(std::memory_order_acquire);
        eu->_controlador->aplicarProgresso(eu.get(), concluidas, total);
    });
}

}  // namespace quenora
