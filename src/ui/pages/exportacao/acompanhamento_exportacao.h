#pragma once

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "services/arquivos/observador_exportacao.h"

namespace quenora {

class ExportacaoController;

// The export's observer on the screen's side: the exporting thread stores the newest progress
// and posts at most one update at a time to the UI thread, which reads the newest values when
// it runs (thousands of notes never queue thousands of events). Cancellation is a flag.
class AcompanhamentoExportacao final : public ObservadorExportacao,
                                       public std::enable_shared_from_this<AcompanhamentoExportacao> {
  public:
    explicit AcompanhamentoExportacao(ExportacaoController* controlador) : _controlador(controlador) {}

    void progresso(std::int64_t concluidas, std::int64_t total) override;
    bool cancelado() const override { return _cancelado.load(std::memory_order_relaxed); }

    void cancelar() { _cancelado.store(true, std::memory_order_relaxed); }

  private:
    QPointer<ExportacaoController> _controlador;
    std::atomic<std::int64_t> _concluidas{0};
    std::atomic<std::int64_t> _total{0};
    std::atomic<bool> _pendente{false};
    std::atomic<bool> _cancelado{false};
};

}  // namespace quenora
