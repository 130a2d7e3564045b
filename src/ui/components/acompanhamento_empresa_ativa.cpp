/*
 * Starts observing the active company in a background task, hands the resulting handle back to
 * this object, and cancels it on closing. Closing may come before the set-up finishes, so
 * `_encerrado` decides whether a late handle is kept.
 */
#include "ui/components/acompanhamento_empresa_ativa.h"

#include <optional>
#include <utility>

#include "app/executor_dominio.h"
#include "data/repositories/empresa_repo.h"

namespace quenora {

AcompanhamentoEmpresaAtiva::AcompanhamentoEmpresaAtiva() = default;

AcompanhamentoEmpresaAtiva::~AcompanhamentoEmpresaAtiva() = default;

void AcompanhamentoEmpresaAtiva::iniciar(QObject* pagina, std::shared_ptr<EmpresaRepo> empresas,
                                         std::function<void()> aoMudar,
                                         std::function<void(std::exception_ptr)> aoFalhar) {
    // Becomes null once the page is destroyed, so a late notification holds no dangling pointer.
    QPointer<QObject> guarda(pagina);
    ExecutorDominio::executar(
        pagina,
        [empresas = std::move(empresas), guarda, aoMudar = std::move(aoMudar)] {
            return std::make_shared<Observacao>(
                empresas->observarAtiva([guarda, aoMudar](const std::optional<Empresa>&) {
                    // The delivered company is discarded; `aoMudar` must read what it needs
                    // itself.
                    ExecutorDominio::naThreadDaInterface(guarda, aoMudar);
                }));
        },
        [this](std::shared_ptr<Observacao> observacao) {
            if (!_encerrado) {
                _observacao = std::move(observacao);
            }
        },
        std::move(aoFalhar));
}

void AcompanhamentoEmpresaAtiva::encerrar() {
    _encerrado = true;
    // Still null if the set-up failed or has not finished.
    if (_observacao) {
        _observacao->cancelar();
    }
}

}  // namespace quenora
